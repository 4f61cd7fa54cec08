// The header of a table file and its field descriptors: where each byte stands, and the
// layout they describe read from and written to bytes. Knows nothing of work areas, so that
// the driver, the C++ library and zdbf read a table's layout the same way.
#ifndef ZEPHDBF_TABLE_FORMAT_HEADER_H
#define ZEPHDBF_TABLE_FORMAT_HEADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dbf::format {

// ---- header image (32 bytes at offset 0) ----
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kHdrVersion = 0;
constexpr uint32_t kHdrYear = 1;
constexpr uint32_t kHdrMonth = 2;
constexpr uint32_t kHdrDay = 3;
constexpr uint32_t kHdrRecCount = 4;
constexpr uint32_t kHdrHeaderLen = 8;
constexpr uint32_t kHdrRecordLen = 10;
// Byte 14: set while a change is under way that leaves the records inconsistent when it is
// cut short (other software uses it for an open transaction); pack sets it while it moves
// records, so that a table left by a crash mid-pack is recognised.
constexpr uint32_t kHdrChangeUnderway = 14;
constexpr uint8_t kChangeUnderway = 0x01;
constexpr uint32_t kHdrTableFlags = 28;
constexpr uint32_t kHdrLanguage = 29;

constexpr uint8_t kVersionPlain = 0x03;
constexpr uint8_t kVersionMemo = 0x80;       // bit 7: the table has a memo file
constexpr uint8_t kTableFlagObjects = 0x80;  // byte 28 bit 7: the table has object fields
// Byte 28 bit 0: other software keeps a production index file for the table (its .MDX or
// .CDX), which this driver neither reads nor keeps up to date.
constexpr uint8_t kTableFlagProductionIndex = 0x01;

// ---- field descriptors (32 bytes each from offset 32) ----
constexpr uint32_t kDescriptorSize = 32;
constexpr uint32_t kDescName = 0;
constexpr uint32_t kDescNameLen = 11;
constexpr uint32_t kDescType = 11;
constexpr uint32_t kDescLen = 16;
constexpr uint32_t kDescDec = 17;

constexpr uint8_t kTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
// What follows the descriptors of a new table: terminator, a zero byte, the end-of-file byte.
constexpr uint8_t kNewTableTail[3] = {kTerminator, 0x00, kEndOfFile};

// A new table's header counts the terminator and the zero byte after the descriptors.
constexpr uint32_t newHeaderLength(uint32_t fields) {
    return 32 * fields + 34;
}
// Header and record lengths are stored in 16 bits.
constexpr uint32_t kMaxLength16 = 0xFFFF;
constexpr uint32_t kMaxFields = (kMaxLength16 - 34) / 32;

// ---- one descriptor ----

// The raw width of a descriptor's field in the record, as the descriptor states it: 16 bits
// for a character field, the low byte for every other type.
uint32_t descriptorWidth(const uint8_t* descriptor);
// The length of the descriptor's name: up to the first zero byte, at most 11 bytes.
uint32_t descriptorNameLength(const uint8_t* descriptor);

// ---- the date of the last update ----

// Sets bytes 1-3 of the header from the eight characters YYYYMMDD; the year byte counts the
// years since 1900, as the format defines it (2026 -> 126). Leaves the bytes as they were
// when the text is not eight digits or the year lies outside 1900-2155.
void putDateBytes(uint8_t* header, const char* yyyymmdd);
// The full year of header byte 1. Writers differ: years since 1900 (100 and above are
// unambiguous) or the year's last two digits; 0-79 read as 20xx, 80-99 as 19xx.
int32_t yearOfDateByte(uint8_t byte);

// ---- the layout of a whole table ----

struct FieldLayout {
    std::string name;       // as stored, up to its first zero byte
    char type = 0;          // the descriptor's type letter
    uint32_t length = 0;    // bytes in the record (descriptorWidth)
    uint32_t decimals = 0;  // byte 17 for numbers, 0 for the other types
    uint32_t offset = 0;    // place in the record; the deletion flag is at 0
};

struct TableLayout {
    uint8_t version = 0;
    uint8_t yearByte = 0, month = 0, day = 0;  // the last update, as stored
    uint32_t records = 0;
    uint32_t headerLength = 0;
    uint32_t recordLength = 0;
    uint8_t tableFlags = 0;
    uint8_t languageByte = 0;
    std::vector<FieldLayout> fields;

    int32_t year() const { return yearOfDateByte(yearByte); }
    bool hasMemoFile() const { return (version & kVersionMemo) != 0; }
    // 1 (the deletion flag) plus the widths of the fields.
    uint64_t fieldsWidth() const;
};

// Reads the 32-byte header image into `layout` (fields untouched).
void readHeader(const uint8_t* header, TableLayout* layout);

// Reads the header and the descriptors from the first `size` bytes of a table file: the
// descriptors that stand between byte 32 and the header length (or the end of the bytes),
// up to a terminator. Offsets are given from the widths in order. False, with *problem
// saying why, when the bytes hold no header (fewer than 32) or the header length is below 32;
// the layout is then only partly filled.
bool readLayout(const uint8_t* bytes, size_t size, TableLayout* layout, std::string* problem);

// What is wrong with a layout for a file of `fileSize` bytes, one plain sentence each; empty
// when its records can be read by it: the header length fits the descriptors and the file,
// the record length is 1 + the fields' widths, each field's letter, length and decimals are
// ones its kind allows, and no name is empty or given twice.
std::vector<std::string> layoutProblems(const TableLayout& layout, uint64_t fileSize);

// Writes the 32-byte header image of `layout` (bytes it has no member for are zero).
void writeHeader(const TableLayout& layout, uint8_t* header);
// Writes a zeroed 32-byte descriptor for `field` (name cut to 10 bytes; a character field's
// length in bytes 16-17).
void writeDescriptor(const FieldLayout& field, uint8_t* descriptor);

}  // namespace dbf::format

#endif
