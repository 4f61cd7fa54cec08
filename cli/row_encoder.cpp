/*
 * Turns the texts of a CSV row into the bytes of one table record. The constructor copies the
 * field of each column, decides whether the whole record can be laid out here, and builds a blank
 * record. When direct() is true, a row starts as a copy of blank() and encode() fills in one
 * column at a time, so fields without a column stay blank. A text that does not fit throws
 * ValueError.
 */
#include "cli/row_encoder.h"

#include <cstring>

#include "cli/field_text.h"
#include "host/codepage/codepage.h"
#include "table/format/field_kind.h"

namespace zdbf {
namespace {

bool plainType(char type) {
    return type == 'C' || type == 'N' || type == 'F' || type == 'D' || type == 'L';
}

// "YYYY-MM-DD" or "YYYYMMDD" as the eight digits of a date field; false when it is neither
// or names no day of the calendar.
bool dateDigits(std::string_view text, char* digits) {
    // "2024-02-30" becomes 20240230 here, passes the digit test below and is refused by
    // isValidDate as day 30 of month 2.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        std::memcpy(digits, text.data(), 4);
        std::memcpy(digits + 4, text.data() + 5, 2);
        std::memcpy(digits + 6, text.data() + 8, 2);
    } else if (text.size() == 8) {
        std::memcpy(digits, text.data(), 8);
    } else {
        return false;
    }
    int v[8];
    for (int i = 0; i < 8; ++i) {
        // A text such as "24-01-05" has eight characters too; its dashes are caught here.
        if (digits[i] < '0' || digits[i] > '9') return false;
        v[i] = digits[i] - '0';
    }
    return dbf::format::isValidDate(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5],
                                    v[6] * 10 + v[7]);
}

// The words parseFieldText takes for a logical, any case: 1 true, 0 false, -1 none.
int logicalOf(std::string_view text) {
    static constexpr std::string_view kTrue[] = {"true", "t", "y", "1"};
    static constexpr std::string_view kFalse[] = {"false", "f", "n", "0"};
    // The longest word, "false", has five letters: a longer text cannot match and would overrun
    // lower. "yes" and "no" are not among the words and give -1.
    if (text.size() > 5) return -1;
    char lower[5];
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    const std::string_view word(lower, text.size());
    for (std::string_view w : kTrue)
        if (word == w) return 1;
    for (std::string_view w : kFalse)
        if (word == w) return 0;
    return -1;
}

}  // namespace

RowEncoder::RowEncoder(const zephdbf::Table& table, const std::vector<uint32_t>& columns,
                       bool truncate)
    : codePage_(table.codePage()), truncate_(truncate) {
    // Starts at 1 for the deletion flag, the byte ahead of the fields in a record.
    uint32_t fieldBytes = 1;
    for (const zephdbf::FieldDef& f : table.fields()) {
        direct_ = direct_ && plainType(f.type);
        fieldBytes += f.length;
    }
    // Bytes no field accounts for (a null-flags field, say) are left to the table's writes.
    direct_ = direct_ && fieldBytes == table.info().recordLength;
    blank_.assign(fieldBytes, char(dbf::format::kBlank));
    for (uint32_t c : columns) fields_.push_back(table.fields()[c]);
}

// `record` must already have its full length, as blank() does: the bytes are written in place
// through a pointer and the string is never grown.
void RowEncoder::encode(size_t column, std::string_view text, std::string& record) {
    const zephdbf::FieldDef& f = fields_[column];
    uint8_t* field = reinterpret_cast<uint8_t*>(record.data()) + f.offset;
    switch (f.type) {
        case 'C': {
            std::string_view bytes = text;
            // ASCII text has the same bytes in the code page, so the common case skips the
            // conversion.
            if (!zrt::codepage::isAscii(text)) {
                size_t bad = 0;
                if (!zrt::codepage::fromUtf8(codePage_, text, bytes_, &bad)) {
                    throw ValueError("the character at byte " + std::to_string(bad + 1) +
                                     " is not in code page " + std::to_string(codePage_));
                }
                // bytes_ is a member so that its memory is reused from one value to the next.
                bytes = bytes_;
            }
            // The length is counted after conversion: "é" takes two bytes in UTF-8 but one in code
            // page 1252, so it fits a field of length 1 there.
            if (bytes.size() > f.length && !truncate_) {
                throw ValueError("the text is " + std::to_string(bytes.size()) +
                                 " bytes long, the field holds " + std::to_string(f.length) +
                                 " (use --truncate)");
            }
            // With truncation the surplus bytes are dropped; a shorter text is padded to the full
            // width, so nothing of an earlier value remains in the field.
            const size_t n = std::min<size_t>(bytes.size(), f.length);
            std::memcpy(field, bytes.data(), n);
            std::memset(field + n, dbf::format::kBlank, f.length - n);
            return;
        }
        case 'N':
        case 'F': {
            // An empty text means no value: the break leads to the blank fill after the switch, as
            // it does for dates and logicals.
            if (text.empty()) break;
            const dbf::format::NumberFit fit =
                dbf::format::encodeNumberText(text, f.length, f.decimals, field);
            if (fit != dbf::format::NumberFit::Fits)
                throw ValueError(dbf::format::numberFitText(fit, text, f.length));
            return;
        }
        case 'D': {
            if (text.empty()) break;
            // Filled even when the text turns out to be no date, so the digits are gathered here
            // and reach the record only after the check.
            char digits[8];
            if (!dateDigits(text, digits))
                throw ValueError("not a date: '" + std::string(text) + "' (use YYYY-MM-DD)");
            std::memcpy(field, digits, 8);
            return;
        }
        case 'L': {
            if (text.empty()) break;
            const int logical = logicalOf(text);
            if (logical < 0)
                throw ValueError("not a logical: '" + std::string(text) + "' (use true or false)");
            field[0] = dbf::format::encodeLogical(logical == 1);
            return;
        }
    }
    std::memset(field, dbf::format::kBlank, f.length);
}

}  // namespace zdbf
