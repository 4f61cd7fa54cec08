// The records and columns an export writes, for the formats that are not the streaming
// CSV/JSON ones: the table opened for reading, the fields chosen, the filter, and a walk over
// the records in scope (deleted ones only when asked) with a progress bar.
#ifndef ZEPHDBF_CLI_EXPORT_SCAN_H
#define ZEPHDBF_CLI_EXPORT_SCAN_H

#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/expression.h"
#include "cli/progress.h"

namespace zdbf {

struct ExportRequest {
    std::string table;
    std::vector<std::string> fields;  // empty: all of them
    std::string forExpr;              // empty: every record
    bool deleted = false;             // deleted records too, with a _deleted column
    bool recno = false;               // a _recno column
    std::string output;               // empty or "-": standard output
};

class ExportScan {
  public:
    // Opens the table; an unknown field or a malformed expression is a UsageError. `passes`
    // is how often the caller walks the records, for the progress bar.
    ExportScan(Session& s, const ExportRequest& request, int passes = 1);
    zephdbf::Table& table() { return table_; }
    const std::vector<uint32_t>& fields() const { return fields_; }
    // The column name of a field (by its index in the table).
    const std::string& column(uint32_t field) const { return columns_[field]; }
    // Goes to the next record to write; false after the last one (and the walk starts again
    // from the top at the next call).
    bool next();
    uint32_t recno() const { return recno_; }
    bool deleted() { return table_.deleted(); }

  private:
    zephdbf::Table table_;
    std::vector<uint32_t> fields_;
    std::vector<std::string> columns_;
    std::unique_ptr<Expression> filter_;
    bool withDeleted_;
    uint32_t count_;
    uint32_t recno_ = 0;
    uint64_t walked_ = 0;
    Progress progress_;
};

// --format table: an aligned view for people. --format sqlite: a table in a SQLite database.
int exportAsTable(Session& s, const ExportRequest& request);
int exportAsSqlite(Session& s, const ExportRequest& request);

}  // namespace zdbf

#endif
