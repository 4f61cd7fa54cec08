/*
 * Steps a table through its records for an export, passing over those that the deleted flag or the
 * filter excludes.
 */
#include "cli/export_scan.h"

namespace zdbf {

ExportScan::ExportScan(Session& s, const ExportRequest& r, int passes)
    : table_(s.open(r.table, false)),
      fields_(selectFields(table_, r.fields)),
      columns_(columnNames(table_, &s)),
      withDeleted_(r.deleted),
      count_(table_.count()),
      progress_("export", uint64_t(count_) * uint64_t(passes), s.globals().quiet) {
    try {
        if (!r.forExpr.empty()) filter_ = std::make_unique<Expression>(r.forExpr, table_);
    } catch (const ExpressionError& e) {
        throw UsageError(e.what());
    }
}

bool ExportScan::next() {
    while (recno_ < count_) {
        table_.go(++recno_);
        progress_.step(++walked_);
        if (!withDeleted_ && table_.deleted()) continue;
        if (filter_ && !filter_->matches(table_)) continue;
        return true;
    }
    // walked_ is not rewound with recno_: over 100 records with two passes, the second takes the
    // progress from 101 to 200.
    recno_ = 0;
    return false;
}

}  // namespace zdbf
