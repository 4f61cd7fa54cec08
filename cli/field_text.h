// Field values as text: what a user types on the command line or in CSV, and what export
// writes.
#ifndef ZEPHDBF_CLI_FIELD_TEXT_H
#define ZEPHDBF_CLI_FIELD_TEXT_H

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zephdbf/zephdbf.hpp"

namespace zdbf {

// A value that does not fit its field; the message says why.
class ValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a text will become in a field, checked before anything is written.
struct FieldValue {
    enum Kind {
        Text,
        Number,
        Date,
        Logical,
        Blank,
        Integer,
        Real,
        Currency,
        DateTime,
        Bytes,
        Null
    };
    Kind kind = Blank;
    std::string text;  // Text: UTF-8; Number, Currency: the decimal text as given
    zephdbf::Date date;
    bool logical = false;
    int64_t integer = 0;
    double real = 0;
    zephdbf::DateTime dateTime;
    std::vector<uint8_t> bytes;
};

// Checks a text for a field (C V: length, unless truncate; N/F: digits and decimals; D; L;
// I B Y T of the extended layout; G P Q and blobs as base64; M: the bytes 0x00 and 0x1A where
// `memoEndsTexts`). An empty text makes a nullable field of a kind other than text null.
// Throws ValueError.
FieldValue parseFieldText(const zephdbf::FieldDef& field, const std::string& text,
                          uint32_t codePage, bool truncate, bool memoEndsTexts);
// Whether the table's memo file ends a text at the bytes 0x00 and 0x1A, so that no memo text
// may hold them: a level-3 DBT. Level-4 DBT and FPT texts carry their length.
bool memoEndsTexts(const zephdbf::Table& table);
// Writes a checked value into the current record.
void putFieldValue(zephdbf::Table& table, uint32_t index, const FieldValue& value);

// The field's value as export writes it; nullopt for a blank number, date or logical (a
// space or "?").
std::optional<std::string> exportText(zephdbf::Table& table, uint32_t index);
// The same from the current record's view: C, N, F, D and L come from its bytes (a view of
// them, or of `scratch`), memo and object fields through the table.
std::optional<std::string_view> exportText(zephdbf::Table& table, zephdbf::RecordView& record,
                                           uint32_t index, std::string& scratch);

// The error of running out of memory while field `index` of the current record was read or
// written out: it names the record and the field.
std::runtime_error outOfMemoryAt(zephdbf::Table& table, uint32_t index);

// Runs `work`, a step on field `index` of the current record (its value read, copied, put
// into JSON or CSV); running out of memory there throws outOfMemoryAt, never an empty value.
template <class Work>
void onField(zephdbf::Table& table, uint32_t index, Work&& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        throw outOfMemoryAt(table, index);
    }
}

// The same for a step on the whole current record (its line of output made).
template <class Work>
void onRecord(zephdbf::Table& table, Work&& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("record " + std::to_string(table.recno()) +
                                 ": out of memory for its values");
    }
}

}  // namespace zdbf

#endif
