// Evaluation of conditions on a work area (slot 77, filters, scopes of sort): a condition is a
// callable (type 9, a DBFCONDITION) that leaves a logical; a logical value stands for itself.
#include "host/generic/generic_area.h"
#include "host/generic/generic_methods.h"

namespace zrt::generic {

// Writes *lpfResult only when it returns 0; on failure the caller's value is untouched.
int32_t evaluateCondition(AREA* lpa, const DBFVALUE* lpCondition, bool* lpfResult) {
    if (lpCondition != nullptr && lpCondition->uiType == DBF_T_LOGICAL) {
        *lpfResult = lpCondition->ulValue != 0;
        return 0;
    }
    // ulValue carries the address of the DBFCONDITION. A null value or another type becomes null
    // here and shares the report below.
    const auto* condition = lpCondition != nullptr && lpCondition->uiType == DBF_T_CONDITION
                                ? reinterpret_cast<const DBFCONDITION*>(lpCondition->ulValue)
                                : nullptr;
    if (condition == nullptr || condition->lpfnEval == nullptr) {
        return reportFailure(lpa, ZRT_SUB_CONDITION, ZRT_GEN_DATATYPE,
                             lpCondition != nullptr ? lpCondition->uiType : 0, "evaluate");
    }
    DBFVALUE result{};
    // The callable's own code goes back unchanged and is not reported again here. Whatever it left
    // in the result is cleared first.
    if (int32_t rc = condition->lpfnEval(lpa, condition->lpCargo, &result)) {
        zrtValueClear(&result);
        return rc;
    }
    if (result.uiType != DBF_T_LOGICAL) {
        // Saved before the clear, because the report gives the wrong type as its detail.
        const uint32_t type = result.uiType;
        zrtValueClear(&result);
        return reportFailure(lpa, ZRT_SUB_CONDITION, ZRT_GEN_DATATYPE, type, "evaluate");
    }
    *lpfResult = result.ulValue != 0;
    return 0;
}

// The truth is worked out before valResult is cleared, so a failed evaluation returns without this
// method replacing the earlier result.
int32_t evaluate(AREA* lpa, DBFVALUE* lpValue) {
    bool truth = false;
    if (int32_t rc = evaluateCondition(lpa, lpValue, &truth)) return rc;
    zrtValueClear(&lpa->valResult);
    lpa->valResult.ulValue = truth ? 1 : 0;
    lpa->valResult.uiType = DBF_T_LOGICAL;
    return 0;
}

namespace {

enum class Kind { None, Text, Number, Date, Logical, Object };

// Types in one group count as interchangeable: a string and a memo are both Text, while a number
// and a date differ.
Kind kindOf(uint32_t type) {
    switch (type) {
        case DBF_T_STRING:
        case DBF_T_STRING17:
        case DBF_T_MEMO:
            return Kind::Text;
        case DBF_T_INTEGER:
        case DBF_T_NUMBER:
        case DBF_T_NUMBER12:
            return Kind::Number;
        case DBF_T_DATE:
            return Kind::Date;
        case DBF_T_LOGICAL:
            return Kind::Logical;
        case DBF_T_OBJECT:
            return Kind::Object;
        default:
            return Kind::None;
    }
}

}  // namespace

// Codes that kindOf() does not list match nothing, not even themselves, hence the test against
// None.
bool sameValueKind(uint32_t typeA, uint32_t typeB) {
    const Kind a = kindOf(typeA);
    return a != Kind::None && a == kindOf(typeB);
}

}  // namespace zrt::generic
