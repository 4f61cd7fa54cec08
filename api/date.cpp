#include <cstdio>

#include "host/runtime.h"
#include "zephdbf/zephdbf.hpp"

namespace zephdbf {

Date Date::parse(std::string_view text) {
    if (text.empty()) return {};
    std::string digits;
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

}  // namespace zephdbf
