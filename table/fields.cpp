// Defining the fields of a table: the field extent and each field's offset and width.
#include <cstring>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "table/format.h"
#include "table/shared_steps.h"

using namespace dbf;

namespace {

// A field the record cannot hold: sub-code 1120 with the general code given.
int32_t refuseField(DBFAREA* a, uint32_t genCode, const char* text) {
    dbfError.uiSubCode = DBF_SUB_DATA_TYPE;
    dbfError.uiGenCode = genCode;
    // Fields are defined before a table is created: then there is no file to name yet, and
    // the host's last full name may belong to a table long closed.
    dbfError.lpszFile = a->lpFileName != nullptr ? tableFileName(a) : nullptr;
    dbfError.uiWord14[5] = 0;  // word 19
    return reportWithText(a, text);
}

// Widths the descriptor bytes and the 16-bit record length cannot hold are refused, so that
// a table is never written that reads back differently.
const char* widthProblem(const DBFFIELD& f, uint32_t width, uint32_t recordLen) {
    if (width == 0) return "the field has length 0";
    if (f.uiTypeCode == DBF_T_STRING && width > format::kMaxLength16)
        return "a character field is at most 65535 bytes long";
    if (f.uiTypeCode != DBF_T_STRING && width > 0xFF) return "the field is too long for its type";
    bool number = f.uiTypeCode == DBF_T_INTEGER || f.uiTypeCode == DBF_T_NUMBER ||
                  f.uiTypeCode == DBF_T_NUMBER12;
    if (number && f.uiDec > 0xFF) return "the field has too many decimals";
    if (uint64_t(recordLen) + width > format::kMaxLength16)
        return "the record would be longer than 65535 bytes";
    return nullptr;
}

}  // namespace

extern "C" int32_t _dbfSetFieldExtent(AREA* lpa, uint32_t uiCount) {
    DBFAREA* a = dbfArea(lpa);
    if (callParent<DBFM_ULONG>(a, SLOT_SETFIELDEXTENT, uiCount) != 0) return -1;
    zrtFree(a->lpulFieldOffset);
    a->lpulFieldOffset = static_cast<uint32_t*>(zrtAlloc(sizeof(uint32_t) * uiCount));
    if (a->lpulFieldOffset == nullptr) {
        reportMemoryFailure(a, "_dbfSetFieldExtent");
        return -1;
    }
    zrtFill(a->lpulFieldOffset, 0, sizeof(uint32_t) * uiCount);
    zrtFree(a->lpulNullBits);
    a->lpulNullBits = static_cast<uint32_t*>(zrtAlloc(sizeof(uint32_t) * (uiCount ? uiCount : 1)));
    if (a->lpulNullBits == nullptr) {
        reportMemoryFailure(a, "_dbfSetFieldExtent");
        return -1;
    }
    zrtFill(a->lpulNullBits, 0, sizeof(uint32_t) * (uiCount ? uiCount : 1));
    a->ulNullFlagsOffset = 0;
    // A new definition starts after the deletion flag, also in a work area used before.
    a->uiRecordLen = 1;
    a->fObjectFields = 0;
    return 0;
}

extern "C" int32_t _dbfAddField(AREA* lpa, DBFFIELD* lpField) {
    DBFAREA* a = dbfArea(lpa);
    uint32_t index = lpa->uiFieldCount;
    if (a->lpulFieldOffset == nullptr || index >= lpa->uiFieldExtent)
        return refuseField(a, 20, "more fields than the field extent announced");
    if (lpField->uiTypeCode == DBF_T_NIL)
        return refuseField(a, 20, "the field's type is not one the driver knows");

    // A kind of another layout may have another width than the host type's standard kind.
    const format::FieldKind* own = format::fieldKindOf(lpField->cType, tableFamily(a));
    uint32_t width = own != nullptr && own->hostType == lpField->uiTypeCode
                         ? own->fixedWidth
                         : format::fixedWidthOfHostType(lpField->uiTypeCode);
    if (width == 0) width = lpField->uiLen;
    if (const char* problem = widthProblem(*lpField, width, a->uiRecordLen))
        return refuseField(a, 34, problem);

    a->lpulFieldOffset[index] = a->uiRecordLen;
    if (lpField->uiTypeCode == DBF_T_OBJECT) a->fObjectFields = 1;
    lpField->uiLen = width;
    a->uiRecordLen += width;
    return callParent<DBFM_FIELD>(a, SLOT_ADDFIELD, lpField);
}
