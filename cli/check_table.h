// zdbf check's view of a table file: its layout, where its records end, and what each record
// holds, told to a Report; and what of it a repair may mend.
#ifndef ZEPHDBF_CLI_CHECK_TABLE_H
#define ZEPHDBF_CLI_CHECK_TABLE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/check_files.h"
#include "cli/check_report.h"
#include "table/format/header.h"

namespace zdbf::check {

// What follows the last record the file holds.
enum class Tail {
    EndOfFile,       // the end-of-file byte, and nothing after it
    Missing,         // nothing: the end-of-file byte is missing
    Unwritten,       // zero bytes, or less than a record, where the end-of-file byte belongs:
                     // what a crash leaves after a write that did not end
    AfterEndOfFile,  // the end-of-file byte, and more bytes after it
    Other,           // a record's worth of bytes or more that is neither
};

struct TableScan {
    dbf::format::TableLayout layout;
    uint64_t fileSize = 0;
    // The layout fits its fields and the file: records can be read by it.
    bool recordsReadable = false;
    // Only the terminator and zero bytes stand between the descriptors and the header length,
    // so the records begin where the header says.
    bool headerLengthProven = false;
    // The whole records the file holds, and what follows them (when recordsReadable).
    uint64_t records = 0;
    Tail tail = Tail::EndOfFile;
    uint64_t tailBytes = 0;
    // A record that begins with the end-of-file byte: where the records end is in doubt.
    bool endOfFileInRecords = false;
    // Header byte 14 says a change (a pack) was cut short.
    bool changeUnderway = false;
    // For each field, the largest value an autoincrement field holds in any record (set by the
    // record scan; INT64_MIN for other fields and for none).
    std::vector<int64_t> largestAutoValue;

    uint64_t recordsEnd() const {
        return uint64_t(layout.headerLength) + records * layout.recordLength;
    }
};

// Reads the header and the descriptors and reports what is wrong with them.
TableScan scanLayout(const HostFile& table, Report& report);
// Finds the records the file holds and what follows them; reports a header count and an end
// that do not agree with them.
void scanExtent(const HostFile& table, TableScan& scan, Report& report);

// What the stores beside the table can hold, for the record scan.
struct StoreLimits {
    std::optional<uint64_t> memoBlocks;  // blocks in the memo file, when it is readable
    // What is wrong with a block inside the memo file as the start of a text, in words that
    // follow "memo block N"; empty when nothing is (set with memoBlocks).
    std::function<std::string(uint64_t block)> memoBlockProblem;
    std::optional<uint32_t> objects;  // objects the store counts, when it is readable
};
// Reads every record and reports the deletion flags and values their type does not allow,
// memo block and object numbers that point nowhere, and records left blank; with a progress bar
// unless quiet.
void scanRecords(const HostFile& table, TableScan& scan, const StoreLimits& stores, Report& report,
                 bool quiet);

// Mends the header's record count and the end-of-file byte where the scan proved them;
// reports each change, and why it mends nothing when it cannot be sure.
void mendExtent(HostFile& table, const TableScan& scan, Report& report);
// Moves the next value of each autoincrement field past the largest value a record holds (what
// a crash before the header was written leaves), so that no value is handed out again.
void mendAutoIncrements(HostFile& table, const TableScan& scan, Report& report);

}  // namespace zdbf::check

#endif
