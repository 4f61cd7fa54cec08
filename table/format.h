// The bytes of a table file: the header image, the field descriptors, the field types, the
// language byte and its code page, the lock bases and the date of the last update.
#ifndef ZEPHDBF_TABLE_FORMAT_H
#define ZEPHDBF_TABLE_FORMAT_H

#include <cstdint>

#include "driver/dbf.h"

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

// ---- lock bases ----
constexpr uint32_t kAnsiLockBase = 0x80000000u;
constexpr uint32_t kOemLockBase = 1000000000u;

// ---- little-endian integers ----
inline uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// ---- field types ----

// The host type code of a descriptor's type letter; 0 for a letter the driver does not know.
uint32_t hostTypeOfLetter(char letter);
// The width a field of this host type always has in the record, or 0 when its own length
// stands.
uint32_t fixedWidthOfHostType(uint32_t hostType);
// The host field a descriptor defines (type letter, host type code, length, decimals); the
// name is not touched.
void fieldFromDescriptor(const uint8_t* descriptor, DBFFIELD* field);
// The raw width of a descriptor's field in the record, as the descriptor states it.
uint32_t descriptorWidth(const uint8_t* descriptor);
// The length of the descriptor's name: up to the first zero byte, at most 11 bytes.
uint32_t descriptorNameLength(const uint8_t* descriptor);

// What a host field writes into its descriptor.
struct FieldDescription {
    uint32_t width;  // bytes in the record
    bool memo;       // the table needs a memo file
    bool object;     // the table needs an object store
};
// Fills bytes 11, 16 and 17 of a zeroed descriptor from a host field.
FieldDescription describeField(const DBFFIELD& field, uint8_t* descriptor);

// ---- language byte and code page ----

struct CodePageRow {
    uint8_t languageByte;
    uint32_t codePage;
};
constexpr uint32_t kCodePageRows = 20;
extern const CodePageRow kCodePageTable[kCodePageRows];

// The language byte of the first row with this code page, or 0.
uint8_t languageByteOfCodePage(uint32_t codePage);
// The code page of the first row with this language byte, or 0.
uint32_t codePageOfLanguageByte(uint8_t languageByte);
// Tables whose language byte names a Windows code page hold ANSI text.
bool isAnsiLanguageByte(uint8_t languageByte);

// Sets fAnsi and the lock base of the descriptor for an ANSI or an OEM table.
void setTextKind(DBFAREA* a, bool ansi);

// ---- date of the last update ----

// Bytes 1-3 of the header from the eight characters YYYYMMDD.
void putDateBytes(uint8_t* header, const char* yyyymmdd);
// The full year of header byte 1: the year's last two digits as most writers store them, or
// years since 1900 as other writers do.
int32_t yearOfDateByte(uint8_t byte);

// ---- places in the file ----

// Where the end-of-file byte belongs: after the last record.
inline uint64_t endOfRecords(const DBFAREA* a) {
    return uint64_t(a->uiHeaderLen) + uint64_t(a->ulRecCount) * a->uiRecordLen;
}
// The number of whole records a file of this size holds (0 when the layout is unusable).
uint32_t recordsInFileOfSize(const DBFAREA* a, uint64_t fileSize);

}  // namespace dbf::format

#endif
