// Every record of a table against its fields' kinds: the deletion flag, each value, the memo
// block and object numbers, and records that hold nothing at all.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "cli/check_table.h"
#include "cli/progress.h"
#include "table/format/block_number.h"
#include "table/format/field_kind.h"

namespace zdbf::check {
namespace fmt = dbf::format;
namespace {

// The bytes as people can read them: printable ASCII as it is, the rest as \xNN.
std::string shown(std::string_view bytes) {
    // Example: the bytes 'A', 0x00 and 0xE4 come out as 'A\x00\xE4', quotes included.
    std::string out;
    for (char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += c;
        } else {
            char hex[8];
            // The cast through uint8_t keeps a negative char from widening to eight hex digits,
            // which would not fit the buffer.
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(uint8_t(c)));
            out += hex;
        }
    }
    return "'" + out + "'";
}

bool every(const uint8_t* p, size_t n, uint8_t b) {
    return std::all_of(p, p + n, [b](uint8_t x) { return x == b; });
}

// The number a block-number field holds (its bytes allowed: digits right-aligned in blanks).
uint64_t blockNumber(std::string_view bytes) {
    // Blanks are skipped, so "      42" gives 42 and a field of blanks gives 0, the value that
    // stands for no text or object.
    uint64_t n = 0;
    for (char c : bytes)
        if (c >= '0' && c <= '9') n = n * 10 + uint64_t(c - '0');
    return n;
}

// Checks records one at a time and gathers the largest autoincrement values on the way, so
// reportAutoIncrements() is meaningful after the last check(). It keeps references to the layout,
// limits, file name and report, which must outlive it.
class RecordCheck {
  public:
    RecordCheck(const TableScan& scan, const StoreLimits& stores, const std::string& file,
                Report& report)
        : layout_(scan.layout), stores_(stores), file_(file), report_(report) {
        // kinds_ and largest_ run parallel to layout_.fields: index i means the same field in all
        // three.
        for (const fmt::FieldLayout& f : layout_.fields)
            kinds_.push_back(fmt::fieldKindOf(f.type, layout_.family()));
        // The lowest value marks a field without a value so far; it lies below every next value,
        // so an empty table raises no autoincrement problem.
        largest_.assign(kinds_.size(), INT64_MIN);
    }

    // Checks record r; true when it begins with the end-of-file byte.
    bool check(uint64_t r, const uint8_t* record) {
        const std::string which = "record " + std::to_string(r);
        const uint32_t length = layout_.recordLength;
        // Wholly zero or blank records get one line and leave early. Going on would add a finding
        // for the flag or the fields of a record that holds no values, and would feed its bytes
        // into the autoincrement maximum.
        if (every(record, length, 0)) {
            report_.recordProblem(file_, which + " holds only zero bytes: it was never written");
            return false;
        }
        if (every(record, length, ' ')) {
            report_.recordNote(file_, which +
                                          " is blank: every field is empty, as a program "
                                          "appending in shared use leaves a record when it is "
                                          "stopped before it writes the values");
            return false;
        }
        if (record[0] != ' ' && record[0] != '*')
            report_.recordProblem(
                file_, which + ": the deletion flag is " +
                           shown(std::string_view(reinterpret_cast<const char*>(record), 1)) +
                           ", neither ' ' (kept) nor '*' (deleted)");
        for (size_t i = 0; i < kinds_.size(); ++i) checkField(which, i, record);
        // Deleted records count here too, since their values were handed out as well.
        for (size_t i = 0; i < kinds_.size(); ++i)
            if (layout_.fields[i].autoIncrement())
                largest_[i] = std::max<int64_t>(
                    largest_[i], fmt::decodeInteger(record + layout_.fields[i].offset));
        // A record like this was already reported above for its deletion flag; the result lets the
        // scan remember that an end-of-file byte stands among the records.
        return record[0] == fmt::kEndOfFile;
    }

    // Tells where an autoincrement field's next value is not above the values handed out.
    std::vector<int64_t> reportAutoIncrements() const {
        for (size_t i = 0; i < kinds_.size(); ++i) {
            const fmt::FieldLayout& f = layout_.fields[i];
            // Equality is a problem too: with 7 as the largest value, a next value of 7 would be
            // handed out twice, while 8 is fine.
            if (f.autoIncrement() && largest_[i] >= int64_t(f.autoNext))
                report_.problem(file_, "field " + f.name + ": the next autoincrement value " +
                                           std::to_string(f.autoNext) +
                                           " is not above the largest value a record holds (" +
                                           std::to_string(largest_[i]) +
                                           "): appends would hand out values again");
        }
        return largest_;
    }

  private:
    void checkField(const std::string& which, size_t i, const uint8_t* record) {
        const fmt::FieldLayout& f = layout_.fields[i];
        const fmt::FieldKind* kind = kinds_[i];
        const std::string_view bytes(reinterpret_cast<const char*>(record) + f.offset, f.length);
        const std::string where = which + ", field " + f.name;
        // This test comes first because blockNumber() skips characters that are not digits: it
        // would make a number out of damaged bytes, and a second, misleading finding would follow.
        if (!fmt::fieldBytesAllowed(*kind, bytes)) {
            report_.recordProblem(file_, where + " holds " + shown(bytes) + ", which a " +
                                             kind->name + " field does not allow");
            return;
        }
        // Memo fields may store the number in binary, depending on the table version and the field
        // length; other fields are read as digits. Reading binary bytes as digits would give a
        // wrong block.
        const bool binary =
            kind->needsMemoFile &&
            fmt::blockNumberForm(layout_.version, f.length) == fmt::BlockNumberForm::kBinary;
        const uint64_t n = binary ? fmt::readBlockNumber(record + f.offset, f.length,
                                                         fmt::BlockNumberForm::kBinary)
                                  : blockNumber(bytes);
        if (n == 0) return;
        // An unset limit means that the store could not be read, which was reported once for the
        // table, so the test is skipped instead of failing for each record.
        if (kind->needsMemoFile && stores_.memoBlocks) checkMemoBlock(where, n);
        // The object count is itself a valid number: with 5 objects, object 5 passes and 6 is
        // reported. Memo blocks count from 0, so there the limit itself is already outside.
        if (kind->needsObjectStore && stores_.objects && n > *stores_.objects)
            report_.recordProblem(file_, where + ": object " + std::to_string(n) +
                                             " is not in the object store (it counts " +
                                             std::to_string(*stores_.objects) + ")");
    }

    void checkMemoBlock(const std::string& where, uint64_t n) {
        // With 10 blocks the last valid number is 9. The range is tested first so that
        // memoBlockProblem() is asked about blocks that begin inside the file.
        if (n >= *stores_.memoBlocks) {
            report_.recordProblem(file_, where + ": memo block " + std::to_string(n) +
                                             " lies past the memo file's end (it holds " +
                                             std::to_string(*stores_.memoBlocks) + " blocks)");
        } else if (const std::string problem = stores_.memoBlockProblem(n); !problem.empty()) {
            report_.recordProblem(file_,
                                  where + ": memo block " + std::to_string(n) + " " + problem);
        }
    }

    const fmt::TableLayout& layout_;
    const StoreLimits& stores_;
    const std::string& file_;
    Report& report_;
    std::vector<const fmt::FieldKind*> kinds_;
    std::vector<int64_t> largest_;
};

}  // namespace

// Fills in two results of the scan: whether an end-of-file byte begins a record, and the largest
// autoincrement values, indexed like the fields. Both stay as they were when the layout does not
// allow records to be read.
void scanRecords(const HostFile& table, TableScan& scan, const StoreLimits& stores, Report& report,
                 bool quiet) {
    if (!scan.recordsReadable) return;
    const fmt::TableLayout& l = scan.layout;
    RecordCheck check(scan, stores, table.path(), report);
    // The chunk must hold at least one whole record, because the reader answers null for a run
    // longer than its chunk and the loop would stop at once.
    ChunkReader reader(table, std::max<size_t>(l.recordLength, size_t(1) << 20));
    Progress progress("check", scan.records, quiet);
    for (uint64_t r = 1; r <= scan.records; ++r) {
        if (r % 4096 == 0) progress.step(r);
        // Records count from 1. With a header of 97 bytes and records of 20, record 3 starts at 97
        // + 2 * 20 = 137.
        const uint8_t* record =
            reader.at(l.headerLength + (r - 1) * l.recordLength, l.recordLength);
        // The file ends inside or before this record, so the later ones the header counts cannot
        // be there either.
        if (record == nullptr) break;
        if (check.check(r, record)) scan.endOfFileInRecords = true;
    }
    scan.largestAutoValue = check.reportAutoIncrements();
}

}  // namespace zdbf::check
