#include "cli/field_text.h"

#include <cmath>
#include <cstdlib>

#include "host/codepage/codepage.h"

namespace zdbf {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

double parseNumber(const zephdbf::FieldDef& f, const std::string& text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t digits = 0, point = std::string::npos;
    for (; i < text.size(); ++i) {
        if (std::isdigit(uint8_t(text[i]))) {
            ++digits;
        } else if (text[i] == '.' && point == std::string::npos) {
            point = i;
        } else {
            break;
        }
    }
    if (digits == 0 || i != text.size()) throw ValueError("not a number: '" + text + "'");
    double value = std::strtod(text.c_str(), nullptr);
    // Rounded half away from zero to the field's decimals, then checked against its width.
    double scale = std::pow(10.0, f.decimals);
    double rounded = std::round(value * scale) / scale;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", int(f.decimals), rounded);
    if (std::string(buf).size() > f.length) {
        throw ValueError("the number " + text + " needs more than " + std::to_string(f.length) +
                         " characters");
    }
    return rounded;
}

}  // namespace

FieldValue parseFieldText(const zephdbf::FieldDef& f, const std::string& text, uint32_t codePage,
                          bool truncate) {
    FieldValue v;
    switch (f.type) {
        case 'C':
        case 'M': {
            std::string bytes;
            size_t bad = 0;
            if (!zrt::codepage::fromUtf8(codePage, text, bytes, &bad)) {
                throw ValueError("the character at byte " + std::to_string(bad + 1) +
                                 " is not in code page " + std::to_string(codePage));
            }
            if (f.type == 'C' && bytes.size() > f.length && !truncate) {
                throw ValueError("the text is " + std::to_string(bytes.size()) +
                                 " bytes long, the field holds " + std::to_string(f.length) +
                                 " (use --truncate)");
            }
            v.kind = FieldValue::Text;
            v.text = text;
            return v;
        }
        case 'N':
        case 'F':
            if (text.empty()) return v;
            v.kind = FieldValue::Number;
            v.number = parseNumber(f, text);
            return v;
        case 'D':
            if (text.empty()) return v;
            try {
                v.date = zephdbf::Date::parse(text);
            } catch (const zephdbf::Error&) {
                throw ValueError("not a date: '" + text + "' (use YYYY-MM-DD)");
            }
            v.kind = FieldValue::Date;
            return v;
        case 'L': {
            if (text.empty()) return v;
            std::string t = lower(text);
            v.kind = FieldValue::Logical;
            if (t == "true" || t == "t" || t == "y" || t == "1") {
                v.logical = true;
            } else if (!(t == "false" || t == "f" || t == "n" || t == "0")) {
                throw ValueError("not a logical: '" + text + "' (use true or false)");
            }
            return v;
        }
        default:
            throw ValueError("fields of type " + std::string(1, f.type) + " take no text");
    }
}

void putFieldValue(zephdbf::Table& table, uint32_t index, const FieldValue& v) {
    const zephdbf::FieldDef& f = table.fields()[index];
    switch (v.kind) {
        case FieldValue::Text: {
            if (f.type == 'C') {
                // Cut to the field in the table's own bytes, never inside a character.
                std::string bytes;
                zrt::codepage::fromUtf8(table.codePage(), v.text, bytes);
                if (bytes.size() > f.length) bytes.resize(f.length);
                table.put(index, zrt::codepage::toUtf8(table.codePage(), bytes));
            } else {
                table.put(index, v.text);
            }
            return;
        }
        case FieldValue::Number:
            table.put(index, v.number);
            return;
        case FieldValue::Date:
            table.put(index, v.date);
            return;
        case FieldValue::Logical:
            table.put(index, v.logical);
            return;
        case FieldValue::Blank:
            table.putBlank(index);
            return;
    }
}

std::optional<std::string> exportText(zephdbf::Table& table, uint32_t index) {
    const zephdbf::FieldDef& f = table.fields()[index];
    switch (f.type) {
        case 'C':
            return table.getString(index);
        case 'M': {
            std::string s = table.getMemo(index);
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        }
        case 'N':
        case 'F': {
            std::string raw = table.raw(index);
            size_t a = raw.find_first_not_of(' ');
            if (a == std::string::npos || raw[a] == '*') return std::nullopt;
            size_t b = raw.find_last_not_of(' ');
            std::string t = raw.substr(a, b - a + 1);
            char* end = nullptr;
            std::strtod(t.c_str(), &end);
            if (end == t.c_str() || *end != 0) return std::nullopt;
            return t;
        }
        case 'D': {
            zephdbf::Date d = table.getDate(index);
            if (d.blank()) return std::nullopt;
            return d.iso();
        }
        case 'L': {
            std::string raw = table.raw(index);
            char c = raw.empty() ? ' ' : raw[0];
            return std::string(c == 'T' || c == 't' || c == 'Y' || c == 'y' ? "true" : "false");
        }
        case 'O': {
            auto o = table.getObject(index);
            return o ? o->type : std::string();
        }
        default:
            return table.raw(index);
    }
}

}  // namespace zdbf
