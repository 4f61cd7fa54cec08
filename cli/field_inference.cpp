/*
 * Works out field definitions from columns of text. fieldNamesFor() turns headings into distinct
 * field names, while FieldInference gathers facts value by value through see() and turns them into
 * specs in fieldSpecs(). A column starts out fitting each kind and loses a kind at the first value
 * that breaks it, so all rows must be seen before the specs are asked for.
 */
#include "cli/field_inference.h"

#include <algorithm>

#include "cli/line_text.h"
#include "table/format/field_kind.h"

namespace zdbf {
namespace {

constexpr size_t kLongestName = 10;
constexpr size_t kLongestCharacterField = 254;
constexpr size_t kLongestNumber = 255;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// A number is kept as text where its digits would not come back: a leading zero ("007", a
// postal code) would be lost in a numeric field.
bool leadingZero(std::string_view digits) {
    // A single "0" is an ordinary number, and so is "0.5", whose whole part is just "0".
    return digits.size() > 1 && digits[0] == '0';
}

bool isDate(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !allDigits(t.substr(0, 4)) ||
        !allDigits(t.substr(5, 2)) || !allDigits(t.substr(8, 2)))
        return false;
    // std::stoi cannot throw here: each part is known to be two or four digits.
    const int year = std::stoi(std::string(t.substr(0, 4)));
    const int month = std::stoi(std::string(t.substr(5, 2)));
    const int day = std::stoi(std::string(t.substr(8, 2)));
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    // February is allowed 29 days in the table and corrected here: 2000-02-29 passes, 1900-02-29
    // does not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day < 29 || leap;
}

bool isLogicalWord(std::string_view t) {
    std::string lower(t);
    for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return lower == "true" || lower == "false" || lower == "t" || lower == "f" || lower == "y" ||
           lower == "n";
}

}  // namespace

std::vector<std::string> fieldNamesFor(const std::vector<std::string>& columns) {
    std::vector<std::string> names;
    for (const std::string& column : columns) {
        std::string name;
        for (const char c : column) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            name += letter ? char(c >= 'a' ? c - ('a' - 'A') : c) : isDigit(c) ? c : '_';
        }
        // A name has to begin with a letter, so "2nd" becomes "F2ND" and an empty heading "F".
        if (name.empty() || !(name[0] >= 'A' && name[0] <= 'Z')) name = "F" + name;
        name.resize(std::min(name.size(), kLongestName));
        const std::string base = name;
        for (int k = 2; std::find(names.begin(), names.end(), name) != names.end(); ++k) {
            const std::string suffix = "_" + std::to_string(k);
            // The suffix counts towards the 10 characters: a second CUSTOMER_N becomes CUSTOMER_2.
            // Cutting from `base` each time keeps suffixes from piling up as _2_3.
            name = base.substr(0, std::min(base.size(), kLongestName - suffix.size())) + suffix;
        }
        names.push_back(name);
    }
    return names;
}

// An empty value returns before it can rule out a kind. The flags only ever go from true to false,
// so the order of the rows does not matter.
void FieldInference::see(size_t column, std::string_view value, Hint hint) {
    if (column >= columns_.size()) columns_.resize(column + 1);
    Column& c = columns_[column];
    c.longest = std::max(c.longest, displayWidth(value));
    if (value.empty()) return;
    c.any = true;
    c.logicals =
        c.logicals && (hint == Hint::Logical || (hint == Hint::Text && isLogicalWord(value)));
    c.dates = c.dates && hint == Hint::Text && isDate(value);
    // A number: an optional sign, digits, and an optional point with digits after it.
    const size_t signWidth = value[0] == '-' || value[0] == '+' ? 1 : 0;
    const std::string_view unsigned_ = value.substr(signWidth);
    const size_t point = unsigned_.find('.');
    const std::string_view whole = unsigned_.substr(0, point);
    const std::string_view decimals =
        point == std::string_view::npos ? std::string_view() : unsigned_.substr(point + 1);
    // Accepts "12", "-12.50" and ".5", but not "12.", which has no digits after its point, nor
    // "007".
    const bool number =
        hint != Hint::Logical && (allDigits(whole) || (whole.empty() && !decimals.empty())) &&
        (point == std::string_view::npos || allDigits(decimals)) && !leadingZero(whole);
    c.decimals = c.decimals && number;
    if (number) {
        // Both widths grow on their own, so the field holds the longest whole part together with
        // the longest decimals. ".5" counts one place for a zero before the point.
        c.wholeWidth = std::max(c.wholeWidth, signWidth + std::max<size_t>(whole.size(), 1));
        c.decimalWidth = std::max(c.decimalWidth, decimals.size());
    }
}

std::vector<std::string> FieldInference::fieldSpecs(const std::vector<std::string>& names) const {
    std::vector<std::string> specs;
    for (size_t i = 0; i < names.size(); ++i) {
        const Column c = i < columns_.size() ? columns_[i] : Column{};
        // For "-12.50" this is 3 for the sign and whole part, 1 for the point and 2 for the
        // decimals, giving N:6:2.
        const size_t numberWidth = c.wholeWidth + (c.decimalWidth > 0 ? 1 + c.decimalWidth : 0);
        std::string spec = names[i] + ":";
        // Without `any`, a column of blanks would become a number, since its flags are all still
        // true; it ends up as C:1 instead. A number too wide for N goes on to the text kinds.
        if (c.any && c.decimals && numberWidth <= kLongestNumber) {
            spec += "N:" + std::to_string(numberWidth);
            if (c.decimalWidth > 0) spec += ":" + std::to_string(c.decimalWidth);
        } else if (c.any && c.dates) {
            spec += "D";
        } else if (c.any && c.logicals) {
            spec += "L";
        } else if (c.longest > kLongestCharacterField) {
            spec += "M";
        } else {
            spec += "C:" + std::to_string(std::max<size_t>(c.longest, 1));
        }
        specs.push_back(spec);
    }
    return specs;
}

}  // namespace zdbf
