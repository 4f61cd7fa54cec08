#include "cli/json_record.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "cli/json_value.h"

namespace zdbf {
namespace {

// The JSON library's escape for a byte below 0x20 ("\u001f" in lower case).
void appendControl(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
    }
}

// A number's JSON text from the decimal text of a field. Up to 15 significant digits a
// double holds the number exactly: it is written as the JSON library writes that double.
// Longer numbers are written digit for digit, which the library cannot do (it would round
// 12345678901234567.25 to 1.2345678901234568e+16).
void appendJsonNumber(std::string& out, std::string_view fieldText) {
    const std::string text = jsonNumberText(std::string(fieldText));
    const size_t sign = text.front() == '-' ? 1 : 0;
    bool integer = true, plain = text.size() > sign;
    size_t significant = 0, trailingZeros = 0;
    for (size_t i = sign; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            integer = false;
        } else if (c < '0' || c > '9') {
            plain = false;
        } else if (c != '0' || significant > 0) {
            ++significant;
            trailingZeros = c == '0' ? trailingZeros + 1 : 0;
        }
    }
    if (!plain) {
        out += nlohmann::ordered_json::parse(text).dump();
    } else if (integer) {
        out += text == "-0" ? "0" : text;
    } else if (significant - trailingZeros > 15) {
        // Without the zeros that end its fraction, as a double would be written.
        std::string_view digits = text;
        while (digits.back() == '0') digits.remove_suffix(1);
        if (digits.back() == '.') digits.remove_suffix(1);
        out += digits;
    } else {
        // The library's own writer of a double, which its dump calls for a finite one.
        double number = 0;
        std::from_chars(text.data(), text.data() + text.size(), number);
        char digits[64];
        out.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, number));
    }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view utf8) {
    for (unsigned char c : utf8) {
        // Text beyond ASCII is left to the library, which checks that it is UTF-8.
        if (c >= 0x80) {
            out += nlohmann::ordered_json(std::string(utf8)).dump();
            return;
        }
    }
    out += '"';
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            appendControl(out, c);
        } else {
            out += char(c);
        }
    }
    out += '"';
}

void appendJsonValue(std::string& out, const zephdbf::FieldDef& f,
                     std::optional<std::string_view> text) {
    if (!text) {
        out += "null";
    } else if (f.type == 'N' || f.type == 'F') {
        appendJsonNumber(out, *text);
    } else if (f.type == 'L') {
        out += *text == "true" ? "true" : "false";
    } else if (f.type == 'C' || f.type == 'M' || f.type == 'D') {
        appendJsonString(out, *text);
    } else {
        out += jsonValue(f, std::string(*text)).dump();
    }
}

}  // namespace zdbf
