// The layout of a table file and where its records end, as check reads them, and the mending
// of the count and the end-of-file byte. A repair writes only what the bytes prove: it never
// takes a record length that does not fit the fields, never counts bytes after an end-of-file
// byte as records, and never drops a record of which more than zero bytes were written; of
// the bytes after an end-of-file byte it cuts only fewer than a record's worth.
#include "cli/check_table.h"

#include <algorithm>

#include "table/format/coding.h"
#include "table/format/field_kind.h"

namespace zdbf::check {
namespace fmt = dbf::format;
namespace {

bool isDeletionFlag(uint8_t b) {
    return b == ' ' || b == '*';
}

bool allZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// Whether the records can be read by the layout: every field of a known kind, the record
// length the sum of their widths, and the header inside the file and past the descriptors.
// Other faults of a layout (a name given twice, too many decimals) leave the records where
// they are.
bool recordsLocatable(const fmt::TableLayout& layout, uint64_t fileSize) {
    const uint64_t descriptorsEnd = layout.terminatorOffset();
    for (const fmt::FieldLayout& f : layout.fields)
        if (fmt::fieldKindOf(f.type, layout.family()) == nullptr || f.length == 0) return false;
    return !layout.fields.empty() && layout.recordLength == layout.fieldsWidth() &&
           layout.headerLength > descriptorsEnd && layout.headerLength <= fileSize;
}

// Only the terminator and zero bytes between the descriptors and the header length: other
// software leaves room there (zeros), but anything else means the header length may be wrong
// and the records may begin elsewhere (level 7 keeps its field properties there).
bool headerLengthProven(const std::vector<uint8_t>& head, const fmt::TableLayout& layout) {
    const size_t end = size_t(layout.terminatorOffset());
    if (layout.headerLength <= end || head.size() < layout.headerLength) return false;
    return head[end] == fmt::kTerminator &&
           allZero(head.data() + end + 1, layout.headerLength - end - 1);
}

// The records beyond the header's count that the file holds: each begins with a deletion
// flag, or is all zeros (a page a crash left unwritten among written ones); an end-of-file
// byte or anything else ends them.
uint64_t recordsBeyondCount(const HostFile& table, const TableScan& scan, uint64_t whole) {
    const fmt::TableLayout& l = scan.layout;
    ChunkReader reader(table, std::max<size_t>(l.recordLength, size_t(1) << 20));
    uint64_t k = l.records;
    for (; k < whole; ++k) {
        const uint8_t* record = reader.at(l.headerLength + k * l.recordLength, l.recordLength);
        if (record == nullptr || record[0] == fmt::kEndOfFile) break;
        if (!isDeletionFlag(record[0]) && !allZero(record, l.recordLength)) break;
    }
    return k;
}

// The first `records` records without those at their end that are all zeros: bytes a crash
// left unwritten, never a record.
uint64_t withoutUnwrittenRecords(const HostFile& table, const TableScan& scan, uint64_t records) {
    const fmt::TableLayout& l = scan.layout;
    uint64_t end = l.headerLength + records * l.recordLength;
    constexpr uint64_t kStep = uint64_t(1) << 20;
    while (end > l.headerLength) {
        const uint64_t from = std::max<uint64_t>(l.headerLength, end >= kStep ? end - kStep : 0);
        const std::vector<uint8_t> bytes = table.read(from, size_t(end - from));
        auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](uint8_t b) { return b != 0; });
        if (last != bytes.rend()) {
            const uint64_t at = from + uint64_t(bytes.rend() - last - 1);
            return (at - l.headerLength) / l.recordLength + 1;
        }
        end = from;
    }
    return 0;
}

bool zerosOnly(const HostFile& table, uint64_t from, uint64_t n) {
    constexpr uint64_t kStep = uint64_t(1) << 20;
    for (uint64_t done = 0; done < n; done += kStep) {
        const std::vector<uint8_t> bytes =
            table.read(from + done, size_t(std::min(kStep, n - done)));
        if (!allZero(bytes.data(), bytes.size())) return false;
    }
    return true;
}

Tail tailAfter(const HostFile& table, const TableScan& scan, uint64_t* bytes) {
    const uint64_t end = scan.recordsEnd();
    *bytes = scan.fileSize - end;
    if (*bytes == 0) return Tail::Missing;
    if (table.read(end, 1)[0] == fmt::kEndOfFile)
        return *bytes == 1 ? Tail::EndOfFile : Tail::AfterEndOfFile;
    if (*bytes < scan.layout.recordLength || zerosOnly(table, end, *bytes)) return Tail::Unwritten;
    return Tail::Other;
}

void reportTail(const TableScan& scan, const std::string& file, Report& report) {
    const std::string n = std::to_string(scan.tailBytes);
    switch (scan.tail) {
        case Tail::EndOfFile:
            return;
        case Tail::Missing:
            // The records are whole; other writers (python3-dbf among them) leave the byte out.
            return report.note(file, "the end-of-file byte is missing; --repair adds it");
        case Tail::Unwritten:
            return report.problem(file, n + " bytes after the last record, where the end-of-file "
                                            "byte belongs: a record cut short or bytes never "
                                            "written");
        case Tail::AfterEndOfFile:
            return report.problem(
                file, std::to_string(scan.tailBytes - 1) + " bytes after the end-of-file byte");
        case Tail::Other:
            return report.problem(file, n + " bytes follow record " + std::to_string(scan.records) +
                                            " that are neither records nor the end-of-file byte");
    }
}

// Bytes after the end-of-file byte too few to make a record. Earlier builds left them when an
// appender was killed between flushes: a page of records never counted could reach the file
// before the page of the end-of-file byte, or a flush wrote that byte before it cut the file.
// Both now go in the other order, but tables written before may still hold such a tail. The
// record they belong to began where that byte stands, so it is lost already, and nothing
// after it is whole.
bool tailHoldsNoRecord(const TableScan& scan) {
    return scan.tail == Tail::AfterEndOfFile && scan.tailBytes - 1 < scan.layout.recordLength;
}

// Why the count and the end of the file cannot be mended from what the scan saw; empty when
// they can.
std::string whyNotMended(const TableScan& scan) {
    if (!scan.headerLengthProven)
        return "bytes other than zeros stand between the field descriptors and the header "
               "length, so the records may not begin where the header says";
    if (scan.endOfFileInRecords)
        return "a record begins with the end-of-file byte, so where the records end is not "
               "certain";
    if ((scan.tail == Tail::AfterEndOfFile && !tailHoldsNoRecord(scan)) || scan.tail == Tail::Other)
        return "bytes that are no records follow them";
    if (scan.records > UINT32_MAX) return "the file holds more records than a count can hold";
    return {};
}

}  // namespace

TableScan scanLayout(const HostFile& table, Report& report) {
    TableScan scan;
    scan.fileSize = table.size();
    std::vector<uint8_t> head = table.read(0, fmt::kHeaderSize);
    if (head.size() == fmt::kHeaderSize)
        head = table.read(
            0, std::max<size_t>(fmt::kHeaderSize, fmt::get16(&head[fmt::kHdrHeaderLen])));
    std::string why;
    if (!fmt::readLayout(head.data(), head.size(), &scan.layout, &why)) {
        report.problem(table.path(), why);
        return scan;
    }
    for (const std::string& p : fmt::layoutProblems(scan.layout, scan.fileSize))
        report.problem(table.path(), p);
    scan.recordsReadable = recordsLocatable(scan.layout, scan.fileSize);
    scan.headerLengthProven = headerLengthProven(head, scan.layout);
    const size_t terminator = size_t(scan.layout.terminatorOffset());
    if (scan.recordsReadable && head[terminator] != fmt::kTerminator)
        report.problem(table.path(), "the field descriptors do not end with the terminator byte");
    scan.changeUnderway = head[fmt::kHdrChangeUnderway] == fmt::kChangeUnderway;
    return scan;
}

void scanExtent(const HostFile& table, TableScan& scan, Report& report) {
    if (!scan.recordsReadable) return;
    const fmt::TableLayout& l = scan.layout;
    const uint64_t whole = (scan.fileSize - l.headerLength) / l.recordLength;
    uint64_t records = l.records <= whole ? recordsBeyondCount(table, scan, whole) : whole;
    scan.records = withoutUnwrittenRecords(table, scan, records);
    scan.tail = tailAfter(table, scan, &scan.tailBytes);
    if (scan.records != l.records)
        report.problem(table.path(), "the header counts " + std::to_string(l.records) +
                                         " records, the file holds " +
                                         std::to_string(scan.records));
    reportTail(scan, table.path(), report);
}

void mendExtent(HostFile& table, const TableScan& scan, Report& report) {
    if (!scan.recordsReadable) return;
    const bool countWrong = scan.records != scan.layout.records;
    const bool endWrong = scan.tail == Tail::Missing || scan.tail == Tail::Unwritten;
    const bool tailCut = tailHoldsNoRecord(scan);
    if (!countWrong && !endWrong && !tailCut) return;
    if (const std::string why = whyNotMended(scan); !why.empty()) {
        report.note(table.path(),
                    "the record count and the end of the file are left as they "
                    "are: " +
                        why);
        return;
    }
    if (countWrong) {
        uint8_t count[4];
        fmt::put32(count, uint32_t(scan.records));
        table.write(fmt::kHdrRecCount, count, sizeof count);
        report.change(table.path(), "record count set to " + std::to_string(scan.records) +
                                        " (was " + std::to_string(scan.layout.records) + ")");
    }
    if (endWrong) {
        const uint8_t mark = fmt::kEndOfFile;
        table.write(scan.recordsEnd(), &mark, 1);
        table.resize(scan.recordsEnd() + 1);
        report.change(table.path(),
                      "end-of-file byte written after record " + std::to_string(scan.records) +
                          (scan.tailBytes > 0 ? ", in place of the " +
                                                    std::to_string(scan.tailBytes) + " bytes there"
                                              : ""));
    }
    if (tailCut) {
        table.resize(scan.recordsEnd() + 1);
        report.change(table.path(), "the " + std::to_string(scan.tailBytes - 1) +
                                        " bytes after the end-of-file byte cut: fewer than a "
                                        "record, they hold none");
    }
}

void mendAutoIncrements(HostFile& table, const TableScan& scan, Report& report) {
    for (size_t i = 0; i < scan.largestAutoValue.size(); ++i) {
        const fmt::FieldLayout& f = scan.layout.fields[i];
        const int64_t largest = scan.largestAutoValue[i];
        if (!f.autoIncrement() || largest < int64_t(f.autoNext)) continue;
        const int64_t next = largest + (f.autoStep != 0 ? f.autoStep : 1);
        if (next > int64_t(fmt::kAutoIncrementMost)) {
            report.note(table.path(), "field " + f.name +
                                          ": the next autoincrement value is "
                                          "left as it is: the largest value " +
                                          std::to_string(largest) + " leaves none above it");
            continue;
        }
        uint8_t bytes[4];
        fmt::put32(bytes, uint32_t(next));
        table.write(fmt::kHeaderSize + fmt::kDescriptorSize * i + fmt::kDescAutoNext, bytes,
                    sizeof bytes);
        report.change(table.path(), "field " + f.name + ": next autoincrement value set to " +
                                        std::to_string(next) + " (was " +
                                        std::to_string(f.autoNext) + ")");
    }
}

}  // namespace zdbf::check
