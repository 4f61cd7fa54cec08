/*
 * Converts field descriptors to host fields and back, and derives lock bases and record counts for
 * a work area. Reading goes by type letter and table family; writing goes by host type and takes
 * no family. Counting relies on the header and record lengths already being set in the area.
 */
#include "table/format.h"

#include <cstring>

#include "driver/internal.h"

namespace dbf::format {

uint32_t fixedWidthOfHostType(uint32_t hostType) {
    // Letter 0 belongs to no kind, so the first row with the host type answers.
    const FieldKind* kind = fieldKindOfHostType(hostType, 0);
    return kind ? kind->fixedWidth : 0;
}

void fieldFromDescriptor(const uint8_t* descriptor, DBFFIELD* field, TableFamily family) {
    const DescriptorForm& form = descriptorForm(family);
    const char letter = char(descriptor[form.type]);
    const FieldKind* kind = fieldKindOf(letter, family);
    field->cType = letter;
    field->uiTypeCode = kind ? kind->hostType : uint32_t(DBF_T_NIL);
    field->uiLen = descriptorWidth(descriptor, family);
    // A long character width spills into this byte, so only kinds with decimals read it.
    field->uiDec = kind && kind->hasDecimals ? descriptor[form.decimals] : 0;
}

FieldDescription describeField(const DBFFIELD& field, uint8_t* descriptor) {
    // Integers and the host's other number code are written as numbers.
    const bool number = field.uiTypeCode == DBF_T_INTEGER || field.uiTypeCode == DBF_T_NUMBER12;
    // cType decides between letters that share a host type: a number stays 'F' if it was 'F',
    // otherwise it becomes 'N'.
    const FieldKind* kind =
        fieldKindOfHostType(number ? uint32_t(DBF_T_NUMBER) : field.uiTypeCode, field.cType);
    FieldDescription d{field.uiLen, false, false};
    if (kind == nullptr) {
        descriptor[kDescType] = 'U';
        descriptor[kDescLen] = uint8_t(field.uiLen);
        return d;
    }
    descriptor[kDescType] = uint8_t(kind->letter);
    if (kind->fixedWidth != 0) d.width = kind->fixedWidth;
    if (kind->maxLength > 0xFF) {
        // A 300-byte character field stores 0x2C, then 0x01 where other kinds keep decimals.
        put16(descriptor + kDescLen, d.width);
    } else {
        descriptor[kDescLen] = uint8_t(d.width);
        if (kind->hasDecimals) descriptor[kDescDec] = uint8_t(field.uiDec);
    }
    d.memo = kind->needsMemoFile;
    d.object = kind->needsObjectStore;
    return d;
}

void setTextKind(DBFAREA* a, bool ansi) {
    a->fAnsi = ansi ? 1 : 0;
    a->lockDesc.ulLockBase = ansi ? kAnsiLockBase : kOemLockBase;
    a->lockDesc.ulLockBaseLess1 = a->lockDesc.ulLockBase - 1;
}

uint32_t recordsInFileOfSize(const DBFAREA* a, uint64_t fileSize) {
    if (a->uiRecordLen == 0 || fileSize <= a->uiHeaderLen) return 0;
    // Division drops a partial last record: 61 bytes after the header at 20 a record give 3.
    uint64_t records = (fileSize - a->uiHeaderLen) / a->uiRecordLen;
    return records > UINT32_MAX ? UINT32_MAX : uint32_t(records);
}

}  // namespace dbf::format

namespace dbf {

void countRecordsFromFileSize(DBFAREA* a) {
    uint64_t size = zrtFileSeek(a->hDbfFile, 0, 2);
    // A failed seek leaves the count as it was rather than counting no records.
    if (size == UINT64_MAX) return;
    a->ulRecCount = format::recordsInFileOfSize(a, size);
}

}  // namespace dbf
