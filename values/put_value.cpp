// Writing field values: host values turned into the bytes of the record buffer, memo texts
// stored in the memo file and objects in the object store.
#include <cerrno>
#include <cstring>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "values/field_access.h"
#include "values/other_kinds.h"

namespace dbf {

namespace {

constexpr uint32_t kDateWidth = 8;
constexpr uint32_t kTypeMismatch = DBF_SUB_DATA_TYPE;
constexpr uint32_t kNumberTooWide = DBF_SUB_DATA_WIDTH;

int32_t reportValueError(DBFAREA* a, uint32_t subCode, uint32_t fieldType) {
    dbfError.uiSubCode = subCode;
    dbfError.uiGenCode = subCode == kNumberTooWide ? DBF_GEN_DATA_WIDTH : DBF_GEN_DATA_TYPE;
    dbfError.uiFlags5 = 1;
    dbfError.uiFlags6 = 0;
    dbfError.uiDetail = fieldType;
    return dbfReport(a);
}

// Copies `len` characters of a conversion's text; the host marks a number too wide for the
// field with asterisks.
uint32_t putNumberText(uint8_t* field, uint32_t len, const char* text) {
    const size_t n = text ? strnlen(text, len) : 0;
    memset(field, ' ', len);
    if (n) memcpy(field + (len - n), text, n);
    return field[0] == '*' ? kNumberTooWide : 0;
}

// What an FPT block of a blob field says it holds: a picture for P (and B's bytes), an
// object for G.
format::MemoBlockType blobBlockType(char letter) {
    return letter == 'G' ? format::MemoBlockType::kObject : format::MemoBlockType::kPicture;
}

// A value into the field's bytes, as assign() without the null flags.
int32_t assignValue(DBFAREA* a, uint32_t index, const DBFVALUE* value, int32_t* result) {
    const DBFFIELD& item = fieldItem(a, index);
    uint8_t* field = fieldBytes(a, index);
    const uint32_t type = item.uiTypeCode;
    if (isOtherKind(item)) return int32_t(putOtherValue(a, index, value));
    switch (value->uiType) {
        case DBF_T_NIL:
            return 0;
        case DBF_T_INTEGER:
            if (type != DBF_T_NUMBER) return kTypeMismatch;
            return putNumberText(field, item.uiLen,
                                 zrtIntToText(int32_t(value->ulValue), item.uiLen, item.uiDec));
        case DBF_T_NUMBER:
            if (type != DBF_T_NUMBER) return kTypeMismatch;
            return putNumberText(field, item.uiLen, Float2Psz(value, item.uiLen, item.uiDec));
        case DBF_T_DATE:
            if (type != DBF_T_DATE) return kTypeMismatch;
            memcpy(field, zrtDateToText(uint32_t(value->ulValue)),
                   item.uiLen < kDateWidth ? item.uiLen : kDateWidth);
            return 0;
        case DBF_T_STRING: {
            HostString* s = reinterpret_cast<HostString*>(value->ulValue);
            const char* text = s ? zrtStrText(s) : "";
            const uint32_t n = s ? zrtTextLen(value->ulValue) : 0;
            if (type == DBF_T_STRING) {
                memset(field, ' ', item.uiLen);
                memcpy(field, text, n < item.uiLen ? n : item.uiLen);
                return 0;
            }
            if (type != DBF_T_MEMO) return kTypeMismatch;
            *result = item.cType == 'M'
                          ? memoWrite(a, index, text, n)
                          : memoWriteBytes(a, index, blobBlockType(item.cType), text, n);
            return *result != 0 ? -1 : 0;
        }
        case DBF_T_LOGICAL:
            if (type != DBF_T_LOGICAL) return kTypeMismatch;
            field[0] = value->ulValue != 0 ? 'T' : 'F';
            return 0;
        case DBF_T_OBJECT:
            if (type != DBF_T_OBJECT) return kTypeMismatch;
            *result = objectWrite(a, index, reinterpret_cast<HostObject*>(value->ulValue));
            return *result != 0 ? -1 : 0;
        default:
            return kTypeMismatch;
    }
}

// The sub-code the assignment leaves (0 when it fitted), or -1 with *result set when a memo
// write failed and its error method answered non-zero.
int32_t assign(DBFAREA* a, uint32_t index, const DBFVALUE* value, int32_t* result) {
    if (a->ulNullFlagsOffset != 0) {
        // Nil makes a nullable field null; any other value makes it hold that value.
        if (value->uiType == DBF_T_NIL) {
            markNull(a, index, true);
            return 0;
        }
        const int32_t subCode = assignValue(a, index, value, result);
        if (subCode == 0) markNull(a, index, false);
        return subCode;
    }
    return assignValue(a, index, value, result);
}

int32_t putValue(DBFAREA* a, uint32_t index, const DBFVALUE* value) {
    if (!recordReady(a)) return -1;
    if (!fieldExists(a, index)) return reportValueError(a, kTypeMismatch, 0);
    // The table hands out an autoincrement field's values; other software keeps it read-only.
    if (isAutoIncrementField(a, index)) {
        if (value->uiType != DBF_T_NIL) warnAutoIncrementKept(a, index);
        return 0;
    }
    // At the end-of-file position there is no record to change.
    if (!a->fPositioned) return 0;
    if (!a->fHotBuffer && callSlot<DBFM_AREA>(a, SLOT_GOHOT) != 0) return -1;
    int32_t result = 0;
    const int32_t subCode = assign(a, index, value, &result);
    if (subCode < 0) return result;
    if (subCode > 0) return reportValueError(a, uint32_t(subCode), fieldItem(a, index).uiTypeCode);
    return 0;
}

}  // namespace

}  // namespace dbf

using namespace dbf;

namespace {

// Numbers, dates and logicals carry no reference the call could lose: holding them holds
// nothing, so only the other values are held.
bool carriesReference(const DBFVALUE* value) {
    switch (value->uiType) {
        case DBF_T_NIL:
        case DBF_T_INTEGER:
        case DBF_T_DATE:
        case DBF_T_NUMBER:
        case DBF_T_LOGICAL:
            return false;
        default:
            return true;
    }
}

}  // namespace

extern "C" int32_t _dbfPutValue(AREA* lpa, uint32_t uiIndex, DBFVALUE* lpValue) {
    const bool held = lpValue != nullptr && carriesReference(lpValue);
    if (held) zrtHold(lpValue, 1, 1);
    const int32_t result = putValue(dbfArea(lpa), uiIndex, lpValue);
    if (held) zrtRelease(lpValue, 1);
    return result;
}

extern "C" int32_t _dbfPutValueFile(AREA* lpa, uint32_t uiIndex, const char* lpszFile) {
    DBFAREA* a = dbfArea(lpa);
    dbfError.uiSubCode = DBF_SUB_OPEN_TABLE;
    const int32_t h =
        zrtFileOpen(lpszFile, "", DBF_O_READWRITE | DBF_O_EXCLUSIVE, &dbfError, &lpszLastFullName);
    if (h == -1) return dbfReport(a);

    // The whole file becomes one text, read straight into the host string that carries it;
    // a file that cannot be held or read whole is refused rather than assigned half-read.
    const uint64_t size = zrtFileSeek(h, 0, 2);
    HostString* text = size < UINT32_MAX ? zrtStrNew(uint32_t(size)) : nullptr;
    const bool read = text && zrtFileSeek(h, 0, 0) == 0 &&
                      zrtFileRead(h, zrtStrText(text), uint32_t(size)) == uint32_t(size);
    const uint32_t os = read ? 0 : (text ? zrtFileLastError() : ENOMEM);
    zrtFileClose(h);
    if (!read) {
        zrtStrRelease(text);
        dbfError.uiSubCode = DBF_SUB_OPEN_TABLE;
        dbfError.uiGenCode = DBF_GEN_READ;
        dbfError.uiOsCode = os;
        dbfError.lpszFile = lpszLastFullName;
        return dbfReport(a);
    }
    dbfError = DBFERROR{};
    DBFVALUE value{};
    value.uiType = DBF_T_STRING;
    value.ulValue = reinterpret_cast<uint64_t>(text);
    const int32_t result = _dbfPutValue(lpa, uiIndex, &value);
    zrtStrRelease(text);
    return result;
}
