// A field's export text as a JSON value: numbers as numbers, logicals as booleans, blanks and
// nulls as null.
#ifndef ZEPHDBF_CLI_JSON_VALUE_H
#define ZEPHDBF_CLI_JSON_VALUE_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "zephdbf/zephdbf.hpp"

namespace zdbf {

// A field's decimal text in the form JSON writes numbers: no plus sign, no leading zeros
// (other software pads numbers with them), a zero before a leading point, none after a
// trailing one ("+.5" -> "0.5", "007" -> "7", "5." -> "5").
inline std::string jsonNumberText(std::string text) {
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    const size_t digits = text.front() == '-' ? 1 : 0;
    size_t zeros = 0;
    while (digits + zeros + 1 < text.size() && text[digits + zeros] == '0' &&
           text[digits + zeros + 1] >= '0' && text[digits + zeros + 1] <= '9')
        ++zeros;
    text.erase(digits, zeros);
    if (text.size() > digits && text[digits] == '.') text.insert(digits, "0");
    if (text.back() == '.') text.pop_back();
    return text;
}

inline nlohmann::ordered_json jsonValue(const zephdbf::FieldDef& f,
                                        const std::optional<std::string>& text) {
    if (!text) return nullptr;
    // Currency stays text: its four decimals are exact, which a double is not.
    if (f.type == 'N' || f.type == 'F' || f.type == 'I' || f.type == '+' ||
        ((f.type == 'B' || f.type == 'O') && f.length == 8))
        return nlohmann::ordered_json::parse(jsonNumberText(*text));
    if (f.type == 'L') return *text == "true";
    return *text;
}

}  // namespace zdbf

#endif
