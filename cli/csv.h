// RFC 4180 CSV: fields separated by a delimiter (a comma unless told otherwise), quoted with
// double quotes where they hold the delimiter, a quote or a line break; records end with
// CRLF, LF or a lone CR (as old Mac software writes). A UTF-8 byte-order mark at the start is
// skipped.
#ifndef ZEPHDBF_CLI_CSV_H
#define ZEPHDBF_CLI_CSV_H

#include <array>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zdbf {

class CsvReader {
  public:
    explicit CsvReader(std::istream& in, char delimiter = ',');
    // Reads the next record into `fields` (their strings are reused); false at the end of the
    // input. Throws std::runtime_error for a quote that is never closed or a failed read.
    bool next(std::vector<std::string>& fields);
    // The line on which the record last read began (1-based).
    size_t line() const { return recordLine_; }

  private:
    // The next byte and the one after it, or -1 at the end of the input.
    int get() { return pos_ < end_ || fill() ? uint8_t(buffer_[pos_++]) : -1; }
    int peek() { return pos_ < end_ || fill() ? uint8_t(buffer_[pos_]) : -1; }
    // Reads the next block of the input; false at its end.
    bool fill();

    std::istream& in_;
    char delimiter_;
    std::array<bool, 256> stops_{};  // the bytes a plain run stops at: delimiter, quote, line ends
    std::vector<char> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    size_t line_ = 1;
    size_t recordLine_ = 0;
};

// Writes one record with CRLF at its end, quoting where needed.
void writeCsvRecord(std::ostream& out, const std::vector<std::string>& fields);
// Appends one field of a record, quoted where it must be (a comma, quote or line end in it).
void appendCsvField(std::string& out, std::string_view field);

}  // namespace zdbf

#endif
