/*
 * Converts dates and date-times to and from ISO text, with no table involved. Empty text parses to
 * a default value and a blank value is written as empty text, while malformed text throws. The
 * date-time parser leaves the day to the date parser and turns the rest into milliseconds since
 * midnight, which its iso splits up again.
 */
#include <cstdio>

#include "host/runtime.h"
#include "zephdbf/zephdbf.hpp"

namespace zephdbf {

Date Date::parse(std::string_view text) {
    if (text.empty()) return {};
    std::string digits;
    // Both accepted forms are reduced to eight digits: "2024-03-05" becomes "20240305". Other text
    // leaves digits empty and fails the size check.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) +
                 std::string(text.substr(8, 2));
    } else if (text.size() == 8) {
        digits = std::string(text);
    }
    bool ok = digits.size() == 8;
    for (char c : digits) ok = ok && c >= '0' && c <= '9';
    if (ok) {
        Date d{std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)),
               std::stoi(digits.substr(6, 2))};
        // A result of 0 means there is no such day, and the text is refused.
        if (zrtDateFromYMD(d.year, d.month, d.day) != 0) return d;
    }
    throw Error("not a date: '" + std::string(text) + "' (use YYYY-MM-DD)");
}

std::string Date::iso() const {
    if (blank()) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

DateTime DateTime::parse(std::string_view text) {
    if (text.empty()) return {};
    // Text that goes on with a time needs the dashed date, as ten characters of a compact one fail
    // in Date::parse.
    const std::string_view day = text.substr(0, 10);
    DateTime t{Date::parse(day), 0};
    if (text.size() == day.size()) return t;
    // HH:MM:SS with an optional fraction of up to three digits.
    const std::string_view time = text.substr(day.size());
    // Gives -1 for a non-digit or a place past the end, so m and sec can be read below before the
    // shape is known to be right.
    auto digitsAt = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (i >= time.size() || time[i] < '0' || time[i] > '9') return -1;
            v = v * 10 + (time[i] - '0');
        }
        return v;
    };
    const bool shaped =
        (time[0] == 'T' || time[0] == ' ') && time.size() >= 9 && time[3] == ':' && time[6] == ':';
    const int h = shaped ? digitsAt(1, 2) : -1, m = digitsAt(4, 2), sec = digitsAt(7, 2);
    int fraction = 0;
    bool ok = h >= 0 && h < 24 && m >= 0 && m < 60 && sec >= 0 && sec < 60;
    if (ok && time.size() > 9) {
        const size_t places = time.size() - 10;
        ok = time[9] == '.' && places >= 1 && places <= 3 && digitsAt(10, places) >= 0;
        // Scaled to milliseconds by the number of places: ".5" is 500 and ".05" is 50.
        if (ok) fraction = digitsAt(10, places) * (places == 1 ? 100 : places == 2 ? 10 : 1);
    }
    if (!ok)
        throw Error("not a date-time: '" + std::string(text) + "' (use YYYY-MM-DDTHH:MM:SS.mmm)");
    // 10:11:12.5 gives ((10 * 60 + 11) * 60 + 12) * 1000 + 500 = 36672500.
    t.millisecond = uint32_t(((h * 60 + m) * 60 + sec) * 1000 + fraction);
    return t;
}

std::string DateTime::iso() const {
    if (blank()) return {};
    char buf[32];
    const uint32_t s = millisecond / 1000;
    std::snprintf(buf, sizeof buf, "T%02u:%02u:%02u.%03u", s / 3600, s / 60 % 60, s % 60,
                  millisecond % 1000);
    return date.iso() + buf;
}

}  // namespace zephdbf
