// Reading field values: the bytes of the current record turned into host values, memo texts
// read from the memo file and objects from the object store.
#include <cstring>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "table/format/field_kind.h"
#include "values/field_access.h"
#include "values/other_kinds.h"

namespace dbf {

namespace {

constexpr uint32_t kDateWidth = 8;

void setValue(DBFVALUE* value, uint64_t word, uint32_t type) {
    value->ulValue = word;
    value->uiType = type;
    value->uiLen = 0;
    value->uiDec = 0;
}

void setString(DBFVALUE* value, HostString* s) {
    setValue(value, reinterpret_cast<uint64_t>(s), DBF_T_STRING);
}

// A field of a type this driver does not convert (or no field at that index).
int32_t reportUnreadable(DBFAREA* a) {
    dbfError.uiSubCode = DBF_SUB_DATA_TYPE;
    dbfError.uiGenCode = DBF_GEN_DATA_TYPE;
    return dbfReport(a);
}

uint32_t dateOf(const uint8_t* bytes, uint32_t len) {
    char text[kDateWidth + 1];
    memset(text, ' ', kDateWidth);
    memcpy(text, bytes, len < kDateWidth ? len : kDateWidth);
    text[kDateWidth] = '\0';
    return zrtDateFromText(text);
}

// The memo text of a field; non-zero (the error method's answer) when it cannot be read.
int32_t memoText(DBFAREA* a, uint32_t index, HostString** text) {
    *text = nullptr;
    const uint32_t block = a->fMemo ? memoFieldBlock(a, index) : 0;
    int32_t result = 0;
    if (block != 0 &&
        a->wa.lpMethods[SLOT_GETVARLEN] == reinterpret_cast<DBFMETHOD>(_dbfGetVarLen)) {
        // This driver's own length: found by the read itself.
        const bool noMemoFile = a->hMemoFile == 0 || a->hMemoFile == -1;
        if (!noMemoFile) result = memoReadText(a, index, block, text);
    } else if (block != 0) {
        uint32_t n = 0;
        if (callSlot<DBFM_VARLEN>(a, SLOT_GETVARLEN, index, &n) != 0) return -1;
        if (n != 0) result = memoRead(a, index, block, n, text);
    }
    if (result != 0) return result;
    if (!*text) *text = zrtStrFromText("");
    return 0;
}

}  // namespace

}  // namespace dbf

using namespace dbf;

extern "C" int32_t _dbfGetValue(AREA* lpa, uint32_t uiIndex, DBFVALUE* lpValue) {
    DBFAREA* a = dbfArea(lpa);
    if (!recordReady(a)) return -1;
    if (!fieldExists(a, uiIndex)) return reportUnreadable(a);
    const DBFFIELD& item = fieldItem(a, uiIndex);
    const uint8_t* bytes = fieldBytes(a, uiIndex);
    if (a->ulNullFlagsOffset != 0 && fieldIsNull(a, uiIndex)) {
        setValue(lpValue, 0, DBF_T_NIL);
        return 0;
    }
    if (isOtherKind(item)) {
        getOtherValue(a, uiIndex, lpValue);
        return 0;
    }
    switch (item.uiTypeCode) {
        case DBF_T_STRING:
            setString(lpValue, zrtStrFromBytes(bytes, item.uiLen));
            break;
        case DBF_T_NUMBER:
            zrtNumFromText(reinterpret_cast<const char*>(bytes), item.uiLen, item.uiLen, item.uiDec,
                           lpValue);
            break;
        case DBF_T_DATE:
            setValue(lpValue, dateOf(bytes, item.uiLen), DBF_T_DATE);
            break;
        case DBF_T_LOGICAL:
            // A blank or unknown ("?") logical has no host value of its own: it reads false.
            setValue(lpValue, format::decodeLogical(bytes[0]).value_or(false) ? 1 : 0,
                     DBF_T_LOGICAL);
            break;
        case DBF_T_MEMO: {
            HostString* text = nullptr;
            if (item.cType != 'M') {
                // Blobs (G P, and B outside the extended layout): bytes, never converted.
                format::MemoBlockType type;
                if (a->fMemo)
                    if (const int32_t failed = memoReadBytes(a, uiIndex, &text, &type))
                        return failed;
                if (!text) text = zrtStrFromText("");
            } else if (const int32_t failed = memoText(a, uiIndex, &text)) {
                return failed;
            }
            setString(lpValue, text);
            break;
        }
        case DBF_T_OBJECT:
            if (const int32_t failed = objectRead(a, uiIndex, lpValue)) return failed;
            break;
        default:
            return reportUnreadable(a);
    }
    return 0;
}

extern "C" int32_t _dbfGetVarLen(AREA* lpa, uint32_t uiIndex, uint32_t* lpulLen) {
    DBFAREA* a = dbfArea(lpa);
    if (!recordReady(a)) return -1;
    if (!fieldExists(a, uiIndex)) return reportUnreadable(a);
    const uint32_t block = memoFieldBlock(a, uiIndex);
    const bool noMemoFile = a->hMemoFile == 0 || a->hMemoFile == -1;
    *lpulLen = 0;
    return noMemoFile || block == 0 ? 0 : memoLength(a, uiIndex, block, lpulLen);
}

extern "C" int32_t _dbfGetValueFile(AREA* lpa, uint32_t uiIndex, const char* lpszFile) {
    DBFAREA* a = dbfArea(lpa);
    DBFVALUE value{};
    const int32_t result = _dbfGetValue(lpa, uiIndex, &value);
    if (result != 0) return result;

    dbfError.uiSubCode = DBF_SUB_CREATE_TABLE;
    const int32_t h = zrtFileOpen(lpszFile, "", DBF_O_CREATE, &dbfError, &lpszLastFullName);
    if (h == -1) {
        zrtValueClear(&value);
        return dbfReport(a);
    }
    // A string gives its text; an object its description; numbers, dates and logicals the
    // field's text as it stands in the record.
    HostString* described = nullptr;
    const char* text = nullptr;
    uint32_t n = 0;
    if (value.uiType == DBF_T_STRING) {
        HostString* s = reinterpret_cast<HostString*>(value.ulValue);
        text = s ? zrtStrText(s) : "";
        n = zrtTextLen(value.ulValue);
    } else if (value.uiType == DBF_T_OBJECT) {
        if (value.ulValue != 0) described = zrtValueText(value.ulValue, value.uiType);
        text = described ? zrtStrText(described) : "";
        n = described ? zrtStrLen(described) : 0;
    } else {
        text = reinterpret_cast<const char*>(fieldBytes(a, uiIndex));
        n = fieldItem(a, uiIndex).uiLen;
    }
    const bool written = n == 0 || zrtFileWrite(h, text, n) == n;
    const uint32_t os = written ? 0 : zrtFileLastError();
    zrtStrRelease(described);
    zrtValueClear(&value);
    const bool closed = zrtFileClose(h) == 0;
    if (written && closed) {
        dbfError = DBFERROR{};
        return 0;
    }
    // A text that did not reach the disk whole is a failure, not a success.
    dbfError.uiSubCode = DBF_SUB_CREATE_TABLE;
    dbfError.uiGenCode = DBF_GEN_WRITE;
    dbfError.uiOsCode = written ? zrtFileLastError() : os;
    dbfError.lpszFile = lpszLastFullName;
    return dbfReport(a);
}
