// The host's field list of a work area: announced by set-field-extent, filled by add-field,
// read back by field-name (when a table is made), field information and name look-ups.
#include <cstring>

#include "host/generic/generic_area.h"
#include "host/generic/generic_methods.h"
#include "table/format/field_kind.h"

namespace zrt::generic {
namespace {

// Longest name a field descriptor holds (bytes 0-9; byte 10 stays 0).
constexpr uint32_t kMaxNameLen = 10;

// Folds ASCII letters only; bytes from 0x80 up pass through unchanged, whatever the locale.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The loop stops at the end of the shorter name, so the last comparison is true only if both
// ended: "NAME" against "NAMES" compares '\0' with 'S' and fails.
bool sameNameNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (upper(*a) != upper(*b)) return false;
    }
    return *a == *b;
}

// The index counts from 0 and is checked against the fields added, not the extent, so announced
// but unfilled entries are out of reach.
const DBFFIELD* fieldAt(AREA* lpa, uint32_t index) {
    if (lpa->lpFields == nullptr || index >= lpa->uiFieldCount) return nullptr;
    return &lpa->lpFields[index];
}

// Sign-extends through int32_t: 5 stays 5, but 0xFFFFFFFF becomes a 64-bit -1.
void answerInt(DBFVALUE* lpValue, uint32_t n) {
    lpValue->ulValue = uint64_t(int64_t(int32_t(n)));
    lpValue->uiType = DBF_T_INTEGER;
    lpValue->uiLen = 0;
    lpValue->uiDec = 0;
}

// Takes no hold of its own: the reference the caller made passes to the value.
void answerString(DBFVALUE* lpValue, HostString* text) {
    lpValue->ulValue = reinterpret_cast<uint64_t>(text);
    lpValue->uiType = DBF_T_STRING;
    lpValue->uiLen = 0;
    lpValue->uiDec = 0;
}

}  // namespace

// Only the first uiFieldCount entries hold names. Resetting the pointer and both counters makes a
// second call harmless.
void freeFieldList(AREA* lpa) {
    if (lpa->lpFields != nullptr) {
        for (uint32_t i = 0; i < lpa->uiFieldCount; ++i) zrtStrRelease(lpa->lpFields[i].lpName);
        zrtFree(lpa->lpFields);
    }
    lpa->lpFields = nullptr;
    lpa->uiFieldExtent = 0;
    lpa->uiFieldCount = 0;
}

// The old list goes first, so a failed allocation leaves the area with no list and an extent of 0.
int32_t setFieldExtent(AREA* lpa, uint32_t uiCount) {
    freeFieldList(lpa);
    auto* fields = static_cast<DBFFIELD*>(zrtAlloc(size_t(uiCount) * sizeof(DBFFIELD)));
    if (fields == nullptr) {
        return reportFailure(lpa, ZRT_SUB_MEMORY, ZRT_GEN_MEMORY, uiCount, "set-field-extent");
    }
    std::memset(fields, 0, size_t(uiCount) * sizeof(DBFFIELD));
    lpa->lpFields = fields;
    lpa->uiFieldExtent = uiCount;
    return 0;
}

// Errors carry the position the field would have had, counted from 1: with two fields in the list,
// a refused third reports 3.
int32_t addField(AREA* lpa, DBFFIELD* lpField) {
    if (lpField == nullptr || lpField->lpName == nullptr) {
        return reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, lpa->uiFieldCount + 1,
                             "add-field");
    }
    // The list does not grow: after an extent of 3, a fourth field is refused.
    if (lpa->lpFields == nullptr || lpa->uiFieldCount >= lpa->uiFieldExtent) {
        return reportFailure(lpa, ZRT_SUB_FIELDLIST, ZRT_GEN_ARGUMENT, lpa->uiFieldCount + 1,
                             "add-field");
    }
    DBFFIELD& item = lpa->lpFields[lpa->uiFieldCount];
    // The copy shares the caller's name string, so the list needs its own hold, which
    // freeFieldList() releases. The count rises last, once the entry is complete.
    item = *lpField;
    zrtStrHold(item.lpName);
    ++lpa->uiFieldCount;
    return 0;
}

// uiField counts from 1 here, while fieldInfo() counts from 0. Failures return -1 whatever the
// error handler answered.
int32_t fieldName(AREA* lpa, uint32_t uiField, uint8_t* lpDescriptor) {
    const DBFFIELD* field = uiField >= 1 ? fieldAt(lpa, uiField - 1) : nullptr;
    if (field == nullptr || lpDescriptor == nullptr) {
        reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, uiField, "field-name");
        return -1;
    }
    const char* name = zrtStrText(field->lpName);
    // Longer names are cut: of 12 characters the last two are dropped.
    const uint32_t len = uint32_t(strnlen(name, kMaxNameLen));
    if (len == 0) {
        reportFailure(lpa, ZRT_SUB_FIELDNAME, ZRT_GEN_ARGUMENT, uiField, "field-name");
        return -1;
    }
    // Writes 11 bytes, which the caller's buffer must have room for. The name "id" becomes 'I',
    // 'D' and nine zeros.
    std::memset(lpDescriptor, 0, kMaxNameLen + 1);
    for (uint32_t i = 0; i < len; ++i) lpDescriptor[i] = uint8_t(upper(name[i]));
    return 0;
}

// An unknown code is reported with the code as detail, a bad index with the index.
int32_t fieldInfo(AREA* lpa, uint32_t uiIndex, uint32_t uiCode, DBFVALUE* lpValue) {
    const DBFFIELD* field = fieldAt(lpa, uiIndex);
    if (field == nullptr || lpValue == nullptr) {
        return reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, uiIndex, "field-info");
    }
    switch (uiCode) {
        case ZRT_FIELDINFO_NAME:
            answerString(lpValue, zrtStrFromText(zrtStrText(field->lpName)));
            return 0;
        case ZRT_FIELDINFO_TYPE:
            answerString(lpValue, zrtStrFromBytes(&field->cType, 1));
            return 0;
        case ZRT_FIELDINFO_LEN:
            answerInt(lpValue, field->uiLen);
            return 0;
        case ZRT_FIELDINFO_DEC:
            answerInt(lpValue, field->uiDec);
            return 0;
        case ZRT_FIELDINFO_TYPECODE:
            answerInt(lpValue, field->uiTypeCode);
            return 0;
        default:
            return reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, uiCode, "field-info");
    }
}

}  // namespace zrt::generic

extern "C" uint32_t zrtFieldTypeCode(char cLetter) {
    const dbf::format::FieldKind* kind = dbf::format::fieldKindOfLetter(cLetter);
    return kind != nullptr ? kind->hostType : uint32_t(DBF_T_NIL);
}

// Returns a position from 0, ready for fieldInfo(); fieldName() needs one more. Names are compared
// at full length, not cut to ten characters, and the first match wins when names repeat.
extern "C" int32_t zrtFieldIndex(AREA* lpa, const char* lpszName) {
    if (lpa == nullptr || lpszName == nullptr || lpa->lpFields == nullptr) return -1;
    for (uint32_t i = 0; i < lpa->uiFieldCount; ++i) {
        const char* name = zrtStrText(lpa->lpFields[i].lpName);
        if (name != nullptr && zrt::generic::sameNameNoCase(name, lpszName)) return int32_t(i);
    }
    return -1;
}
