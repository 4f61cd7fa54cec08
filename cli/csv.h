// RFC 4180 CSV: fields separated by commas, quoted with double quotes where they hold a
// comma, a quote or a line break; records end with CRLF or LF.
#ifndef ZEPHDBF_CLI_CSV_H
#define ZEPHDBF_CLI_CSV_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace zdbf {

class CsvReader {
  public:
    explicit CsvReader(std::istream& in) : in_(in) {}
    // Reads the next record; false at the end of the input. Throws std::runtime_error for a
    // quote that is never closed.
    bool next(std::vector<std::string>& fields);
    // The line on which the record last read began (1-based).
    size_t line() const { return recordLine_; }

  private:
    std::istream& in_;
    size_t line_ = 1;
    size_t recordLine_ = 0;
};

// Writes one record with CRLF at its end, quoting where needed.
void writeCsvRecord(std::ostream& out, const std::vector<std::string>& fields);

}  // namespace zdbf

#endif
