// Field values as text: what a user types on the command line or in CSV, and what export
// writes.
#ifndef ZEPHDBF_CLI_FIELD_TEXT_H
#define ZEPHDBF_CLI_FIELD_TEXT_H

#include <optional>
#include <stdexcept>
#include <string>

#include "zephdbf/zephdbf.hpp"

namespace zdbf {

// A value that does not fit its field; the message says why.
class ValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a text will become in a field, checked before anything is written.
struct FieldValue {
    enum Kind { Text, Number, Date, Logical, Blank } kind = Blank;
    std::string text;  // Text: UTF-8; Number: the decimal text as given
    zephdbf::Date date;
    bool logical = false;
};

// Checks a text for a field (C: length, unless truncate; N/F: digits and decimals; D; L).
// Throws ValueError.
FieldValue parseFieldText(const zephdbf::FieldDef& field, const std::string& text,
                          uint32_t codePage, bool truncate);
// Writes a checked value into the current record.
void putFieldValue(zephdbf::Table& table, uint32_t index, const FieldValue& value);

// The field's value as export writes it; nullopt for a blank number, date or logical (a
// space or "?").
std::optional<std::string> exportText(zephdbf::Table& table, uint32_t index);

}  // namespace zdbf

#endif
