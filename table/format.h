// The table file as a work area sees it: host fields from descriptors and back, the lock
// bases and the places in the file. The bytes themselves are table/format/'s.
#ifndef ZEPHDBF_TABLE_FORMAT_H
#define ZEPHDBF_TABLE_FORMAT_H

#include <cstdint>

#include "driver/dbf.h"
#include "table/format/code_pages.h"
#include "table/format/coding.h"
#include "table/format/field_kind.h"
#include "table/format/file_names.h"
#include "table/format/header.h"

namespace dbf::format {

// ---- lock bases ----
constexpr uint32_t kAnsiLockBase = 0x80000000u;
constexpr uint32_t kOemLockBase = 1000000000u;

// ---- field types ----

// The width a field of this host type always has in the record, or 0 when its own length
// stands.
uint32_t fixedWidthOfHostType(uint32_t hostType);
// The host field a descriptor of a table of `family` defines (type letter, host type code,
// length, decimals); the name is not touched.
void fieldFromDescriptor(const uint8_t* descriptor, DBFFIELD* field,
                         TableFamily family = TableFamily::kStandard);

// What a host field writes into its descriptor.
struct FieldDescription {
    uint32_t width;  // bytes in the record
    bool memo;       // the table needs a memo file
    bool object;     // the table needs an object store
};
// Fills bytes 11, 16 and 17 of a zeroed descriptor from a host field.
FieldDescription describeField(const DBFFIELD& field, uint8_t* descriptor);

// ---- text kind ----

// Sets fAnsi and the lock base of the descriptor for an ANSI or an OEM table.
void setTextKind(DBFAREA* a, bool ansi);

// ---- places in the file ----

// Where the end-of-file byte belongs: after the last record.
inline uint64_t endOfRecords(const DBFAREA* a) {
    return uint64_t(a->uiHeaderLen) + uint64_t(a->ulRecCount) * a->uiRecordLen;
}
// The number of whole records a file of this size holds (0 when the layout is unusable).
uint32_t recordsInFileOfSize(const DBFAREA* a, uint64_t fileSize);

}  // namespace dbf::format

#endif
