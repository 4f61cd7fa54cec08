// Transfer of the current record into a work area of another layout: a record is appended to
// the target and each target field takes the value of the source field of the same name
// (case-insensitive); the deletion mark follows. Fields without a namesake stay blank.
#include <vector>

#include "host/generic/generic_area.h"
#include "host/generic/generic_methods.h"

namespace zrt::generic {
namespace {

struct FieldPair {
    uint32_t source;
    uint32_t target;
};

// The pairs of fields to copy; fails (reported) when two namesakes hold values of different
// kinds, before anything is written.
int32_t matchFields(AREA* source, AREA* target, std::vector<FieldPair>* pairs) {
    for (uint32_t t = 0; t < target->uiFieldCount; ++t) {
        const DBFFIELD& targetField = target->lpFields[t];
        const int32_t s = zrtFieldIndex(source, zrtStrText(targetField.lpName));
        if (s < 0) continue;
        const DBFFIELD& sourceField = source->lpFields[s];
        // Fields of a type no driver converts cannot be read: they stay blank.
        if (sourceField.uiTypeCode == DBF_T_NIL || targetField.uiTypeCode == DBF_T_NIL) continue;
        if (!sameValueKind(sourceField.uiTypeCode, targetField.uiTypeCode)) {
            return reportFailure(source, ZRT_SUB_TRANSFER, ZRT_GEN_DATATYPE, t + 1, "transfer");
        }
        pairs->push_back({uint32_t(s), t});
    }
    return 0;
}

int32_t copyField(AREA* source, AREA* target, const FieldPair& pair) {
    DBFVALUE value{};
    int32_t rc = callSlot<DBFM_FIELDVALUE>(source, SLOT_GETVALUE, pair.source, &value);
    if (rc == 0) rc = callSlot<DBFM_FIELDVALUE>(target, SLOT_PUTVALUE, pair.target, &value);
    zrtValueClear(&value);
    return rc;
}

}  // namespace

int32_t transfer(AREA* lpa, DBFTRANSINFO* lpInfo) {
    AREA* target = lpInfo != nullptr ? lpInfo->lpaTarget : nullptr;
    if (target == nullptr || target == lpa) {
        return reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, 0, "transfer");
    }
    std::vector<FieldPair> pairs;
    if (int32_t rc = matchFields(lpa, target, &pairs)) return rc;

    if (int32_t rc = callSlot<DBFM_LONG>(target, SLOT_APPEND, 1)) return rc;
    for (const FieldPair& pair : pairs) {
        if (int32_t rc = copyField(lpa, target, pair)) return rc;
    }
    uint32_t deleted = 0;
    if (int32_t rc = callSlot<DBFM_FLAG>(lpa, SLOT_DELETED, &deleted)) return rc;
    if (deleted != 0) return callSlot<DBFM_AREA>(target, SLOT_DELETE);
    return 0;
}

}  // namespace zrt::generic
