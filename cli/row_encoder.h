// Import's short way for plain tables: each value of a CSV row is checked and laid out in
// the record's bytes in one step, exactly as the table's own writes lay it out, so that a
// row goes to the table with one write of the whole record.
#ifndef ZEPHDBF_CLI_ROW_ENCODER_H
#define ZEPHDBF_CLI_ROW_ENCODER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zephdbf/zephdbf.hpp"

namespace zdbf {

class RowEncoder {
  public:
    // columns[c]: the index of the field that column c fills.
    RowEncoder(const zephdbf::Table& table, const std::vector<uint32_t>& columns, bool truncate);

    // True when the table holds only C, N, F, D and L fields and nothing else in its records
    // (no memo, no other type, no null flags): then encode() lays out whole records. Else the
    // values go through parseFieldText and putFieldValue.
    bool direct() const { return direct_; }

    // A blank record: the deletion flag and every field blank.
    const std::string& blank() const { return blank_; }

    // Lays out the text of column c in `record` (a record's bytes). Throws ValueError with the
    // same words as parseFieldText when the text does not fit its field.
    void encode(size_t column, std::string_view text, std::string& record);

  private:
    std::vector<zephdbf::FieldDef> fields_;  // the field of each column
    uint32_t codePage_;
    bool truncate_;
    bool direct_ = true;
    std::string blank_;
    std::string bytes_;  // a text in the table's code page
};

}  // namespace zdbf

#endif
