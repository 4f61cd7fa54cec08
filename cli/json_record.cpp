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

// A number's JSON text from the decimal text of a field. Integers of up to 18 digits are
// written as they are and decimals go through a double, as the JSON library reads and writes
// them; anything else (longer integers, exponents) is left to the library itself.
void appendJsonNumber(std::string& out, std::string_view fieldText) {
    const std::string text = jsonNumberText(std::string(fieldText));
    const size_t sign = text.front() == '-' ? 1 : 0;
    bool integer = true, plain = true;
    for (size_t i = sign; i < text.size(); ++i) {
        if (text[i] == '.') {
            integer = false;
        } else if (text[i] < '0' || text[i] > '9') {
            plain = false;
        }
    }
    if (plain && integer && text.size() - sign <= 18) {
        out += text == "-0" ? "0" : text;
        return;
    }
    double number = 0;
    if (plain && !integer &&
        std::from_chars(text.data(), text.data() + text.size(), number).ec == std::errc()) {
        // The library's own writer of a double, which its dump calls for a finite one.
        char digits[64];
        out.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, number));
        return;
    }
    out += nlohmann::ordered_json::parse(text).dump();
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
