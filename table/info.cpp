// Facts about an open table and its fields, and the number of records.
#include <cstring>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "table/format.h"
#include "table/shared_steps.h"

using namespace dbf;
using namespace dbf::format;

namespace {

// The extension buffer that table information shares between all work areas.
char extensionBuffer[260];

void answer(DBFVALUE* v, uint64_t word, uint32_t type) {
    v->ulValue = word;
    v->uiType = type;
}
void answerInt(DBFVALUE* v, int32_t n) {
    answer(v, uint64_t(int64_t(n)), DBF_T_INTEGER);
}
void answerBool(DBFVALUE* v, bool b) {
    answer(v, b ? 1 : 0, DBF_T_LOGICAL);
}
void answerText(DBFVALUE* v, HostString* s) {
    answer(v, uint64_t(uintptr_t(s)), DBF_T_STRING);
}
void answerPointer(DBFVALUE* v, const void* p) {
    answer(v, uint64_t(uintptr_t(p)), DBF_T_POINTER);
}
void answerHandle(DBFVALUE* v, int32_t h) {
    answer(v, uint64_t(int64_t(h)), DBF_T_POINTER);
}

// The extension of the table's file name, with its point; empty when the name has none.
HostString* fileExtension(DBFAREA* a) {
    if (a->lpFileName == nullptr) return zrtStrFromText(".DBF");
    extensionBuffer[0] = 0;
    zrtSplitPath(zrtStrText(a->lpFileName), nullptr, nullptr, nullptr, extensionBuffer);
    return zrtStrFromText(extensionBuffer);
}

// The date of the last update. The header keeps two digits of the year; other writers keep
// years since 1900, and both read back as the full year.
uint32_t lastUpdate(const DBFAREA* a) {
    return zrtDateFromYMD(yearOfDateByte(a->dbHeader[kHdrYear]), a->dbHeader[kHdrMonth],
                          a->dbHeader[kHdrDay]);
}

// The bytes of field f (1-based) of the current record, as stored. Fails only when the record
// cannot be loaded.
int32_t rawFieldText(DBFAREA* a, DBFVALUE* v) {
    AREA* lpa = baseArea(a);
    if (!a->fMemo || v->uiType != DBF_T_INTEGER) {
        answer(v, 0, DBF_T_STRING);
        return 0;
    }
    int32_t f = int32_t(v->ulValue);
    if (f < 1 || uint32_t(f) > lpa->uiFieldCount) {
        answer(v, 0, DBF_T_STRING);
        return 0;
    }
    forcePendingRelation(a);
    if (loadIfStale(a) != 0) return -1;
    const DBFFIELD& field = lpa->lpFields[f - 1];
    answerText(v, zrtStrFromBytes(a->lpRecordBuf + a->lpulFieldOffset[f - 1], field.uiLen));
    return 0;
}

// Switches between shared use and read-only use without reopening the file.
void changeSharing(DBFAREA* a, const DBFVALUE* v) {
    if (v->uiType != DBF_T_LOGICAL) return;
    if (v->ulValue == 0) {
        a->fReadOnly = 1;
        a->fShared = 0;
    } else if (v->ulValue == 1) {
        a->fShared = 1;
        if (a->uiOpenMode & DBF_O_READWRITE) a->fReadOnly = 0;
    }
}

// The parent's field information through the table kept for the work area's driver index;
// the host's parent method when no table is kept for it (any more).
DBFM_FIELDINFO parentFieldInfo(AREA* lpa) {
    uint32_t index = lpa->uiDriverIndex;
    if (index < DBF_MAX_DRIVERS && lpParentMethods[index] != nullptr)
        return methodAs<DBFM_FIELDINFO>(lpParentMethods[index][SLOT_FIELDINFO]);
    return methodAs<DBFM_FIELDINFO>(zrtParentMethod(SLOT_FIELDINFO));
}

// The type text of the object stored for object field `index` of the current record.
int32_t objectKind(DBFAREA* a, uint32_t index, DBFVALUE* v) {
    if (int32_t loaded = loadIfStale(a); loaded != 0) return loaded;
    int32_t n = zrtIntFromText(
        reinterpret_cast<const char*>(a->lpRecordBuf) + a->lpulFieldOffset[index], 10);
    if (n <= 0 || readObjectCount(a) < uint32_t(n)) {
        answer(v, 0, DBF_T_STRING);
        return 0;
    }
    HostString* name = zrtStrFromText(subStorageName(a, index, uint32_t(n)));
    HostString* kind = zrtStorageTypeText(a->lpObjStorage, name);
    zrtStrRelease(name);
    answerText(v, kind);
    return 0;
}

// The descriptors as the file holds them, read again: the work area keeps only the fields
// they define.
int32_t answerDescriptors(DBFAREA* a, DBFVALUE* v) {
    const uint32_t headerLength = get16(a->dbHeader + kHdrHeaderLen);
    const uint32_t n = headerLength > kHeaderSize ? headerLength - kHeaderSize : 0;
    HostString* bytes = zrtStrNew(n);
    if (bytes == nullptr) return reportMemoryFailure(a, "_dbfInfo");
    if (zrtFileReadAt(a->hDbfFile, kHeaderSize, zrtStrText(bytes), n) != n) {
        zrtStrRelease(bytes);
        dbfError.uiSubCode = DBF_SUB_READ_DESCRIPTORS;
        dbfError.uiGenCode = DBF_GEN_READ;
        dbfError.uiOsCode = zrtFileLastError();
        dbfError.lpszFile = tableFileName(a);
        return dbfReport(a) != 0 ? -1 : 0;
    }
    // The next values exclusive use keeps until the header is written are the ones that stand.
    if (!a->fShared)
        for (uint32_t i = 0; i < a->uiAutoIncCount; ++i)
            put32(reinterpret_cast<uint8_t*>(zrtStrText(bytes)) + a->lpAutoInc[i].ulDescPos -
                      kHeaderSize + kDescAutoNext,
                  a->lpAutoInc[i].ulNext);
    answerText(v, bytes);
    return 0;
}

}  // namespace

extern "C" int32_t _dbfInfo(AREA* lpa, uint32_t uiCode, DBFVALUE* lpValue) {
    DBFAREA* a = dbfArea(lpa);
    DBFVALUE* v = lpValue;
    switch (uiCode) {
        case 1:
            answerBool(v, true);
            break;
        case DBF_INFO_NO_MEMO:
            answerBool(v, !a->fMemo);
            break;
        case DBF_INFO_HEADER_LENGTH:
            answerInt(v, get16(a->dbHeader + kHdrHeaderLen));
            break;
        case 4:
            answer(v, lastUpdate(a), DBF_T_DATE);
            break;
        case DBF_INFO_RECORD_LENGTH:
            answerInt(v, get16(a->dbHeader + kHdrRecordLen));
            break;
        case 8:
            answerPointer(v, a->lpulLockList);
            break;
        case 9:
            answerText(v, fileExtension(a));
            break;
        case 20:
            answerBool(v, a->fFileLocked);
            break;
        case 23:
            answerHandle(v, a->hDbfFile);
            break;
        case 24:
            answerText(v, zrtStrFromText(tableFileName(a)));
            break;
        case DBF_INFO_ANSI:
            answerBool(v, a->fAnsi);
            break;
        case 31:
            answerInt(v, int32_t(a->uiLockCount));
            break;
        case 32:
            if (v->uiType == DBF_T_LOGICAL) a->fValidBuffer = v->ulValue != 0;
            answerBool(v, a->fValidBuffer);
            break;
        case 35:
            answerInt(v, int32_t(a->lockDesc.ulLockBase));
            break;
        case DBF_INFO_SHARED:
            changeSharing(a, v);
            answerBool(v, a->fShared);
            break;
        case 37:
            answerText(v, zrtStrFromBytes(kMemoExtension.data(), uint32_t(kMemoExtension.size())));
            break;
        case 38:
            answerHandle(v, a->hMemoFile);
            break;
        case 39:
            if (a->fMemo) answerInt(v, 512);
            break;
        case 41:
            answerInt(v, int32_t(codePageOfLanguageByte(a->dbHeader[kHdrLanguage])));
            break;
        case 102:
            answerInt(v, int32_t(DBF_INTERFACE_VERSION));
            break;
        case 104:
            return rawFieldText(a, v);
        case DBF_INFO_UNIT:
        case DBF_INFO_ROLLBACK:
            return unitInfo(a, uiCode, v) != 0 ? -1 : 0;
        case DBF_INFO_APPEND_BLOCK:
            return appendBlock(a, v) != 0 ? -1 : 0;
        case DBF_INFO_GET_BLOCK:
        case DBF_INFO_PUT_BLOCK:
            return recordBlock(a, uiCode, v) != 0 ? -1 : 0;
        case DBF_INFO_HEADER_IMAGE:
            answerText(v, zrtStrFromBytes(a->dbHeader, kHeaderSize));
            break;
        case DBF_INFO_DESCRIPTORS:
            return answerDescriptors(a, v);
        case DBF_INFO_MEMO_LAYOUT:
            if (a->fMemo) answerInt(v, int32_t(a->uiMemoLayout));
            break;
        default:
            return callParent<DBFM_INFO>(a, SLOT_INFO, uiCode, lpValue) != 0 ? -1 : 0;
    }
    return 0;
}

extern "C" int32_t _dbfFieldInfo(AREA* lpa, uint32_t uiIndex, uint32_t uiCode, DBFVALUE* lpValue) {
    DBFAREA* a = dbfArea(lpa);
    if (uiCode == 102 && a->fObjectFields && uiIndex < lpa->uiFieldCount &&
        lpa->lpFields[uiIndex].uiTypeCode == DBF_T_OBJECT)
        return objectKind(a, uiIndex, lpValue);
    return parentFieldInfo(lpa)(lpa, uiIndex, uiCode, lpValue);
}

extern "C" int32_t _dbfReccount(AREA* lpa, uint32_t* lpulCount) {
    DBFAREA* a = dbfArea(lpa);
    if (a->fShared) countRecordsFromFileSize(a);
    *lpulCount = a->ulRecCount;
    return 0;
}
