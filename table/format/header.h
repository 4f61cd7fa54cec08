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
constexpr uint8_t kVersionMemo = 0x80;        // bit 7: the table has a memo file
constexpr uint8_t kVersionExtended = 0x30;    // the extended layout (binary field types)
constexpr uint8_t kVersionFptMemo = 0xF5;     // the standard field layout, memo file in FPT
constexpr uint8_t kVersionLevel4Memo = 0x8B;  // the standard field layout, level-4 DBT memo
constexpr uint8_t kTableFlagObjects = 0x80;   // byte 28 bit 7: the table has object fields
// Byte 28 bit 0: other software keeps a production index file for the table (its .MDX or
// .CDX), which this driver neither reads nor keeps up to date.
constexpr uint8_t kTableFlagProductionIndex = 0x01;

// Byte 28 bit 1 in the extended layout: the table has a memo file (bit 7 of the version
// byte is clear there).
constexpr uint32_t kTableFlagExtendedMemo = 0x02;

// The families of table layouts other software writes, from the version byte. The standard
// family is the one the driver writes; the others are read (and written) only when other
// layouts are asked for.
enum class TableFamily : uint8_t {
    kStandard,  // 0x03, 0x83 and any byte of no other family
    kLevel4,    // 0x43, 0x63, 0x8B, 0xCB: the standard field layout, level-4 DBT memo file
    kFptMemo,   // 0xF5, 0xFB: the standard field layout, FPT memo file (0xFB: a level-3 DBT)
    kExtended,  // 0x30, 0x31, 0x32: binary fields, field flags, null flags, 263-byte backlink
    kLevel7,    // 0x04, 0x8C: 68-byte header, 48-byte descriptors, ordered binary fields; read only
};
TableFamily tableFamilyOf(uint8_t version);
// What a table of this version byte is, for people ("extended layout with autoincrement").
std::string layoutName(uint8_t version);
// Bytes after the terminator of an extended layout's descriptors (a database's path).
constexpr uint32_t kBacklinkSize = 263;

// ---- level 7: a longer header and longer descriptors ----
// The header goes on after byte 31 with a 32-byte language-driver name and 4 reserved bytes;
// the 48-byte descriptors follow, then the terminator, then (counted in the header length)
// an area of field properties that no record needs.
constexpr uint32_t kLevel7HeaderSize = 68;
constexpr uint32_t kLevel7LanguageName = 32;  // zero-padded, "DBWINUS0" for instance
constexpr uint32_t kLevel7LanguageNameLen = 32;
constexpr uint32_t kLevel7DescriptorSize = 48;
constexpr uint32_t kLevel7DescNameLen = 32;
constexpr uint32_t kLevel7DescType = 32;
constexpr uint32_t kLevel7DescLen = 33;
constexpr uint32_t kLevel7DescDec = 34;
// Whether a version byte names level 7 at all (its low three bits are 4). Only the two whose
// layout is clear, 0x04 and 0x8C (with a level-4 DBT memo file), are of the level-7 family.
constexpr bool versionIsLevel7(uint8_t version) {
    return (version & 7) == 4;
}

// ---- field descriptors (32 bytes each from offset 32) ----
constexpr uint32_t kDescriptorSize = 32;
constexpr uint32_t kDescName = 0;
constexpr uint32_t kDescNameLen = 11;
constexpr uint32_t kDescType = 11;
constexpr uint32_t kDescLen = 16;
constexpr uint32_t kDescDec = 17;
// The extended layout's field flags.
constexpr uint32_t kDescFlags = 18;
constexpr uint8_t kFieldFlagSystem = 0x01;  // a column the system keeps (the null flags)
constexpr uint8_t kFieldFlagNullable = 0x02;
constexpr uint8_t kFieldFlagBinary = 0x04;  // bytes kept as they are, no code page
// An I field of the extended layout whose value the table hands out on append: both bits
// set, the next value as a 4-byte little-endian integer at bytes 19-22, the step at byte 23.
constexpr uint8_t kFieldFlagAutoIncrement = 0x0C;
constexpr uint32_t kDescAutoNext = 19;
constexpr uint32_t kDescAutoStep = 23;
// The highest value a 4-byte integer field holds, and so the highest next value.
constexpr uint32_t kAutoIncrementMost = 0x7FFFFFFF;
constexpr bool isAutoIncrement(char type, uint8_t flags) {
    return type == 'I' && (flags & kFieldFlagAutoIncrement) == kFieldFlagAutoIncrement;
}
// The extended layout's system field that holds the null flags, and its type letter.
constexpr char kNullFlagsName[] = "_NullFlags";
constexpr char kNullFlagsLetter = '0';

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

// Where the descriptors of a family stand and where a descriptor keeps its bytes.
struct DescriptorForm {
    uint32_t first;       // the offset of the first descriptor (the header's size)
    uint32_t size;        // bytes per descriptor
    uint32_t nameLength;  // bytes of the name, zero-padded
    uint32_t type, length, decimals;
};
const DescriptorForm& descriptorForm(TableFamily family);

// The raw width of a descriptor's field in the record, as the descriptor states it: 16 bits
// for a character field of the 32-byte descriptors, one byte for every other field.
uint32_t descriptorWidth(const uint8_t* descriptor, TableFamily family = TableFamily::kStandard);
// The length of the descriptor's name: up to the first zero byte, at most its form's length.
uint32_t descriptorNameLength(const uint8_t* descriptor,
                              TableFamily family = TableFamily::kStandard);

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
    uint8_t flags = 0;      // the extended layout's field flags (kFieldFlag*), else 0
    uint32_t autoNext = 0;  // an autoincrement field's next value and step, else 0
    uint8_t autoStep = 0;

    bool nullable() const { return (flags & kFieldFlagNullable) != 0; }
    bool autoIncrement() const { return isAutoIncrement(type, flags); }
};

// Where a field's bits stand in the null flags of the extended layout: one bit for each
// nullable field, and one more before it for each variable-length field (set when the value
// is shorter than the field; its last byte then holds the length). -1: no such bit.
struct NullBits {
    int32_t null = -1;
    int32_t shorter = -1;
};
// The bits of a field of this type letter and these flags, the next free bit being *next.
NullBits takeNullBits(char type, uint8_t flags, int32_t* next);

struct TableLayout {
    uint8_t version = 0;
    uint8_t yearByte = 0, month = 0, day = 0;  // the last update, as stored
    uint32_t records = 0;
    uint32_t headerLength = 0;
    uint32_t recordLength = 0;
    uint8_t tableFlags = 0;
    uint8_t languageByte = 0;
    std::string languageName;  // level 7: the language driver the header names
    std::vector<FieldLayout> fields;

    int32_t year() const { return yearOfDateByte(yearByte); }
    TableFamily family() const { return tableFamilyOf(version); }
    bool hasMemoFile() const {
        return family() == TableFamily::kExtended ? (tableFlags & kTableFlagExtendedMemo) != 0
                                                  : (version & kVersionMemo) != 0;
    }
    // The null-flags field, or -1 when the table has none.
    int32_t nullFlagsField() const;
    // The bits of each field in the null flags (all -1 without them).
    std::vector<NullBits> nullBits() const;
    // 1 (the deletion flag) plus the widths of the fields.
    uint64_t fieldsWidth() const;
    // Where the terminator after the descriptors belongs.
    uint64_t terminatorOffset() const;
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
// length in bytes 16-17; in the extended family, the offset in bytes 12-15 and, there and in
// the FPT-memo family, the flags; an autoincrement field's next value and step).
void writeDescriptor(const FieldLayout& field, uint8_t* descriptor,
                     TableFamily family = TableFamily::kStandard);

// Whether a null-flags byte string has bit `bit` set (bit 0 is the low bit of the first byte).
inline bool nullBitSet(const uint8_t* flags, int32_t bit) {
    return bit >= 0 && (flags[bit / 8] >> (bit % 8) & 1) != 0;
}
inline void setNullBit(uint8_t* flags, int32_t bit, bool on) {
    if (bit < 0) return;
    const uint8_t mask = uint8_t(1u << (bit % 8));
    flags[bit / 8] = on ? uint8_t(flags[bit / 8] | mask) : uint8_t(flags[bit / 8] & ~mask);
}

}  // namespace dbf::format

#endif
