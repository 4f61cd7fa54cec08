// Opening a table: the header, the field descriptors, the memo file, the object store and the
// buffers, then the cursor on the first record.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "table/format.h"
#include "table/shared_steps.h"

using namespace dbf;
using namespace dbf::format;

namespace {

// A failed open leaves nothing open behind it: the work area is closed and the failure's
// result returned (never 0).
int32_t failOpen(DBFAREA* a, int32_t result) {
    callSlot<DBFM_AREA>(a, SLOT_CLOSE);
    return result != 0 ? result : -1;
}

// Refuses the table: the header or the descriptors give no layout its records can be read
// by. Never 0, whatever the error method answers.
int32_t refuseTable(DBFAREA* a, uint32_t subCode, uint32_t genCode, const char* text) {
    dbfError.uiSubCode = subCode;
    dbfError.uiGenCode = genCode;
    dbfError.lpszFile = tableFileName(a);
    int32_t answer = reportWithText(a, text);
    return answer != 0 ? answer : -1;
}
int32_t refuseLayout(DBFAREA* a, uint32_t subCode, const char* text) {
    return refuseTable(a, subCode, 32, text);
}

// Level 7 tables are read where other layouts are on and their version byte is one whose
// layout is clear; nothing writes them, so they open read-only or not at all.
int32_t checkLevel7(DBFAREA* a) {
    if (tableFamily(a) != TableFamily::kLevel7)
        return refuseLayout(a, DBF_SUB_READ_HEADER,
                            "level 7 tables (48-byte field descriptors) of this version byte "
                            "are not supported");
    if (!a->fReadOnly)
        return refuseTable(a, DBF_SUB_READ_ONLY, DBF_GEN_READ_ONLY,
                           "the level 7 layout is only read: open the table read-only");
    return 0;
}

// Checks the header against the file before any descriptor is read.
int32_t checkHeader(DBFAREA* a) {
    if (versionIsLevel7(a->dbHeader[kHdrVersion]))
        if (const int32_t refused = checkLevel7(a)) return refused;
    if (a->uiHeaderLen < descriptorForm(tableFamily(a)).first)
        return refuseLayout(a, DBF_SUB_READ_HEADER,
                            "the header length is below the header's own size");
    if (a->uiRecordLen == 0) return refuseLayout(a, DBF_SUB_READ_HEADER, "the record length is 0");
    uint64_t size = tableFileSize(a);
    if (size == UINT64_MAX) {
        dbfError.uiOsCode = zrtFileLastError();
        return refuseLayout(a, DBF_SUB_READ_HEADER, "the size of the table file is unknown");
    }
    if (a->uiHeaderLen > size)
        return refuseLayout(a, DBF_SUB_READ_HEADER, "the header is longer than the file");
    // A file cut short holds fewer records than its header counts: only whole records in the
    // file are counted, so that no record is read or written past the file's end.
    uint32_t held = recordsInFileOfSize(a, size);
    if (a->ulRecCount > held) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "the header counts %" PRIu32 " records but the file holds %" PRIu32
                      "; only those %" PRIu32 " are used",
                      a->ulRecCount, held, held);
        dbfAssert("ulRecCount <= records in the file", message, __LINE__);
        a->ulRecCount = held;
    }
    return 0;
}

// Adds the fields of the descriptors through add-field; the loop ends at a terminator.
int32_t addDescriptorFields(DBFAREA* a, const uint8_t* descriptors, uint32_t n) {
    AREA* lpa = baseArea(a);
    a->uiRecordLen = 1;
    const TableFamily family = tableFamily(a);
    const DescriptorForm& form = descriptorForm(family);
    int32_t nextNullBit = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* d = descriptors + form.size * i;
        if (d[kDescName] == kTerminator) break;
        if (family == TableFamily::kExtended && d[kDescType] == kNullFlagsLetter) {
            // The null flags are the system's own, no field of the program's: their bytes
            // are kept in the record and read by the value methods.
            a->ulNullFlagsOffset = a->uiRecordLen;
            a->ulNullFlagsLength = descriptorWidth(d);
            a->uiRecordLen += descriptorWidth(d);
            continue;
        }
        DBFFIELD field{};
        fieldFromDescriptor(d, &field, family);
        if (field.uiTypeCode != DBF_T_NIL && fixedWidthOfHostType(field.uiTypeCode) == 0 &&
            field.uiLen == 0)
            return refuseLayout(a, DBF_SUB_READ_DESCRIPTORS, "a field has length 0");
        field.lpName = zrtStrFromBytes(d + kDescName, descriptorNameLength(d, family));
        uint32_t count = lpa->uiFieldCount;
        uint32_t offset = a->uiRecordLen;
        int32_t result = callSlot<DBFM_FIELD>(a, SLOT_ADDFIELD, &field);
        zrtStrRelease(field.lpName);
        if (result != 0) return result;
        if (family == TableFamily::kExtended && lpa->uiFieldCount > count) {
            const NullBits bits = takeNullBits(char(d[kDescType]), d[kDescFlags], &nextNullBit);
            a->lpulNullBits[count] = uint32_t(bits.null + 1) | uint32_t(bits.shorter + 1) << 16;
            if (!noteAutoIncrement(a, count, d, form.first + form.size * i, n))
                return reportMemoryFailure(a, "_dbfOpen");
        }
        // A field left out (its type refused, the refusal answered 0) still takes its bytes,
        // so that the fields after it are read at their own places.
        if (lpa->uiFieldCount == count) a->uiRecordLen = offset + descriptorWidth(d, family);
    }
    return 0;
}

// Reads the n descriptors after the header and defines their fields to the host.
int32_t readFields(DBFAREA* a, uint32_t n) {
    dbfError.uiSubCode = DBF_SUB_OPEN_TABLE;
    if (callSlot<DBFM_ULONG>(a, SLOT_SETFIELDEXTENT, n) != 0) {
        int32_t answer = dbfReport(a);
        return answer != 0 ? answer : -1;
    }

    const DescriptorForm& form = descriptorForm(tableFamily(a));
    uint32_t bytes = form.size * n;
    auto* descriptors = static_cast<uint8_t*>(zrtAlloc(bytes));
    if (descriptors == nullptr) return reportMemoryFailure(a, "_dbfOpen");
    if (zrtFileReadAt(a->hDbfFile, form.first, descriptors, bytes) < bytes) {
        zrtFree(descriptors);
        dbfError.uiOsCode = zrtFileLastError();
        return refuseLayout(a, DBF_SUB_READ_DESCRIPTORS, "the field descriptors cannot be read");
    }
    int32_t result = addDescriptorFields(a, descriptors, n);
    zrtFree(descriptors);
    if (result != 0) return result;

    // Records may carry bytes after the last field; they are kept as they are. Fields that
    // need more bytes than a record has would be read past the record.
    uint32_t headerRecordLen = get16(a->dbHeader + kHdrRecordLen);
    if (a->uiRecordLen > headerRecordLen)
        return refuseLayout(a, DBF_SUB_READ_DESCRIPTORS,
                            "the fields overrun the record length of the header");
    a->uiRecordLen = headerRecordLen;
    return 0;
}

bool hasMemoFields(DBFAREA* a) {
    const AREA* lpa = baseArea(a);
    for (uint32_t i = 0; i < lpa->uiFieldCount; ++i)
        if (lpa->lpFields[i].uiTypeCode == DBF_T_MEMO) return true;
    return false;
}

}  // namespace

extern "C" int32_t _dbfReadDBHeader(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    uint8_t header[kHeaderSize];
    if (zrtFileRead(a->hDbfFile, header, kHeaderSize) < kHeaderSize) {
        dbfError.uiSubCode = DBF_SUB_READ_HEADER;
        dbfError.uiGenCode = DBF_GEN_CORRUPT;
        dbfError.lpszFile = tableFileName(a);
        dbfError.uiOsCode = zrtFileLastError();
        int32_t answer = dbfReport(a);
        // A header that was not read never counts as read.
        return answer != 0 ? answer : -1;
    }
    std::memcpy(a->dbHeader, header, kHeaderSize);
    a->ulRecCount = get32(header + kHdrRecCount);
    a->uiRecordLen = get16(header + kHdrRecordLen);
    a->uiHeaderLen = get16(header + kHdrHeaderLen);
    setTextKind(a, isAnsiLanguageByte(header[kHdrLanguage]));
    return 0;
}

extern "C" int32_t _dbfOpen(AREA* lpa, DBFOPENINFO* lpInfo) {
    DBFAREA* a = dbfArea(lpa);
    char extension[sizeof lpInfo->szDefExt];
    const char* defExt = defaultExtension(lpInfo, extension);

    lpa->uiDriverIndex = lpInfo->uiDriverIndex;
    lpa->ulRequestId = lpInfo->ulRequestId;
    a->fShared = lpInfo->fShared != 0;
    a->fReadOnly = lpInfo->fReadOnly != 0;
    uint32_t mode = (a->fShared ? DBF_O_SHARED : DBF_O_EXCLUSIVE) |
                    (a->fReadOnly ? 0u : uint32_t(DBF_O_READWRITE));

    dbfError.uiSubCode = DBF_SUB_OPEN_TABLE;
    lpszLastFullName = nullptr;
    a->hDbfFile = zrtFileOpen(lpInfo->szFileName, defExt, mode, &dbfError, &lpszLastFullName);
    const char* fullName = lpszLastFullName != nullptr ? lpszLastFullName : lpInfo->szFileName;
    zrtStrRelease(a->lpFileName);
    a->lpFileName = zrtStrFromText(fullName);
    // Without a handle there is no table to go on with, whatever the error method answers.
    if (a->hDbfFile == -1) return failOpen(a, dbfReport(a));

    a->uiOpenMode = mode;
    a->lockDesc.hLockFile = a->hDbfFile;
    int32_t result = callSlot<DBFM_AREA>(a, SLOT_READDBHEADER);
    if (result == 0) result = completeInterruptedPack(a);
    if (result == 0) result = checkHeader(a);
    if (result != 0) return failOpen(a, result);

    // The memo file is found from the full name, which the request must hold whole.
    size_t nameLen = std::strlen(zrtStrText(a->lpFileName));
    if (nameLen >= sizeof lpInfo->szFileName)
        return failOpen(a, refuseTable(a, DBF_SUB_OPEN_TABLE, DBF_GEN_OPEN,
                                       "the table's full name is too long"));
    std::memcpy(lpInfo->szFileName, zrtStrText(a->lpFileName), nameLen + 1);

    const DescriptorForm& form = descriptorForm(tableFamily(a));
    result = readFields(a, (a->uiHeaderLen - form.first) / form.size);
    if (result != 0) return failOpen(a, result);
    if (a->lockDesc.ulLockBase == 0) setTextKind(a, a->fAnsi != 0);

    lpInfo->lpDbHeader = a->dbHeader;
    // Writers of the extended layout do not all mark its memo file in byte 28: its memo
    // fields name it as well. The mark is lent to the memo file's open, not written.
    const uint8_t tableFlags = a->dbHeader[kHdrTableFlags];
    if (tableFamily(a) == TableFamily::kExtended && hasMemoFields(a))
        a->dbHeader[kHdrTableFlags] |= kTableFlagExtendedMemo;
    result = callSlot<DBFM_OPEN>(a, SLOT_OPENMEMFILE, lpInfo);
    a->dbHeader[kHdrTableFlags] = tableFlags;
    if (result != 0) return failOpen(a, result);
    if (a->fObjectFields) {
        result = dbfOpenObjStore(a, lpInfo, 0);
        if (result != 0) return failOpen(a, result);
    }

    result = callParent<DBFM_OPEN>(a, SLOT_OPEN, lpInfo);
    if (result != 0) return failOpen(a, result);

    a->lpRecordBuf = static_cast<uint8_t*>(zrtAlloc(a->uiRecordLen));
    if (a->lpRecordBuf == nullptr) return failOpen(a, reportMemoryFailure(a, "_dbfOpen"));
    zrtFill(a->lpRecordBuf, 0, a->uiRecordLen);
    a->fValidBuffer = 0;

    lpa->lpOrderCondInfo = static_cast<DBFORDERCONDINFO*>(zrtAlloc(sizeof(DBFORDERCONDINFO)));
    if (lpa->lpOrderCondInfo == nullptr) return failOpen(a, reportMemoryFailure(a, "_dbfOpen"));
    zrtFill(lpa->lpOrderCondInfo, 0, sizeof(DBFORDERCONDINFO));

    result = callSlot<DBFM_AREA>(a, SLOT_GOTOP);
    if (result != 0) return failOpen(a, result);

    a->fFileLocked = a->fShared ? 0 : 1;
    return 0;
}
