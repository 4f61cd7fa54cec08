// The memo file and the object store beside a table, as check reads them, and the mending of
// the memo file's next free block.
#ifndef ZEPHDBF_CLI_CHECK_STORES_H
#define ZEPHDBF_CLI_CHECK_STORES_H

#include <optional>
#include <string>

#include "cli/check_files.h"
#include "cli/check_report.h"
#include "cli/check_table.h"
#include "table/format/memo_layout.h"

namespace zdbf::check {

struct MemoScan {
    std::optional<HostFile> file;  // open when the table has a memo file that can be read
    // Its layout, when it is one zdbf reads (the level-3 or level-4 DBT, FPT).
    const dbf::format::MemoLayout* layout = nullptr;
    uint32_t nextFree = 0;      // the next free block its header names
    uint64_t blocks = 0;        // the blocks it holds, the last one perhaps in part
    bool freeRunNamed = false;  // a level-4 header names a run of freed blocks

    // The next free block names a block inside the file that is no run of freed blocks (a
    // new text would be written over old ones) or lies far past its end (every new text would
    // be written there).
    bool nextFreeWrong() const {
        return (nextFree < blocks && !freeRunNamed) || nextFree > blocks + 1;
    }
};

// The memo file zdbf opens for the table (a .dbt, or the .fpt its header names): its name in
// the case of the table's extension, else in the other case; empty when neither exists.
std::string memoFileOf(const std::string& table, const TableScan& scan);

// Opens and checks the table's memo file when the header or a field asks for one.
MemoScan scanMemo(const std::string& table, const TableScan& scan, Access access, Report& report);
// Sets the next free block after the last block in use when it lies before it.
void mendMemo(MemoScan& memo, Report& report);

// What the stores can hold, for the record scan; reports a store that cannot be read.
StoreLimits storeLimits(const std::string& table, const TableScan& scan, const MemoScan& memo,
                        Report& report);

}  // namespace zdbf::check

#endif
