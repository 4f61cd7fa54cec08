// check: the table's files against the format, and --repair for what can be mended without
// guessing: an interrupted pack, the header's record count from the file, the end-of-file
// byte, the memo file's next free block. A repair holds the table for itself while it works, and
// looks at the table again afterwards: what is left, it could not mend.
#include <iostream>

#include "cli/check_pack.h"
#include "cli/check_stores.h"
#include "cli/check_table.h"
#include "cli/commands.h"
#include "table/format/header.h"

namespace zdbf {
namespace {

using check::Access;
using check::HostFile;
using check::MemoScan;
using check::Report;
using check::TableScan;

// Reads the table and its stores from the open files and reports every problem.
TableScan examine(const HostFile& table, MemoScan& memo, Access access, Report& report,
                  bool quiet) {
    TableScan scan = check::scanLayout(table, report);
    check::reportPackState(table.path(), scan, report);
    check::scanExtent(table, scan, report);
    memo = check::scanMemo(table.path(), scan, access, report);
    check::scanRecords(table, scan, check::storeLimits(table.path(), scan, memo, report), report,
                       quiet);
    return scan;
}

// The driver has the last word on what it reads: a table it refuses is not sound.
void tryDriverOpen(Session& s, const std::string& path, Report& report) {
    zephdbf::OpenOptions options;
    options.shared = true;
    options.readOnly = true;
    options.codePage = s.globals().codePage;
    try {
        s.runtime().open(path, options);
    } catch (const zephdbf::Error& e) {
        report.problem(path, std::string("the driver does not open the table: ") + e.what());
    }
}

// Looks at the table beside other programs that may use it; the number of problems.
size_t look(Session& s, const std::string& path, Report& report) {
    bool askDriver = false;
    {
        HostFile table(path, Access::Read);
        MemoScan memo;
        const TableScan scan = examine(table, memo, Access::Read, report, s.globals().quiet);
        // While a pack waits, the driver opens the table only to complete it.
        askDriver = scan.recordsReadable && !check::packPending(path, scan);
    }
    if (askDriver) tryDriverOpen(s, path, report);
    report.finish(path);
    return report.problems();
}

// Mends what the table's bytes prove, holding the table and its memo file for itself.
void mend(const std::string& path, Report& report, bool quiet) {
    HostFile table(path, Access::Own);
    MemoScan memo;
    const TableScan scan = examine(table, memo, Access::Own, report, quiet);
    check::mendExtent(table, scan, report);
    check::mendAutoIncrements(table, scan, report);
    check::mendMemo(memo, report);
    table.commit();
    report.finish(path);
}

// Level 7 tables are only read: a repair would be the one write to them.
bool readOnlyLayout(const std::string& path) {
    HostFile table(path, Access::Read);
    const std::vector<uint8_t> version = table.read(0, 1);
    return !version.empty() && dbf::format::versionIsLevel7(version[0]);
}

}  // namespace

int cmdCheck(Session& s, const std::string& table, bool repair) {
    if (repair && (s.globals().shared || s.globals().readOnly))
        throw UsageError("--repair needs the table for itself: it takes no --shared or --readonly");
    if (repair && readOnlyLayout(table))
        throw std::runtime_error(table + ": level 7 tables are only read; --repair changes none");
    Report first(std::cout);
    if (!repair) {
        if (look(s, table, first) != 0) return 1;
        std::cout << table << ": no problems found\n";
        return 0;
    }
    if (check::completeInterruptedPack(s, table, first)) mend(table, first, s.globals().quiet);
    Report again(std::cout, &first);
    if (const size_t left = look(s, table, again); left != 0) {
        std::cout << table << ": " << left << (left == 1 ? " problem is" : " problems are")
                  << " left that --repair does not mend\n";
        return 1;
    }
    std::cout << table << ": no problems found\n";
    return 0;
}

}  // namespace zdbf
