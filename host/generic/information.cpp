// Table and order information the generic layer answers for the codes a driver passes on.
#include <cstring>

#include "host/generic/generic_area.h"
#include "host/generic/generic_methods.h"

namespace zrt::generic {
namespace {

// Overwrites the value without releasing what it held. Length and decimals are zeroed so that
// nothing of the caller's old value shows through.
void answer(DBFVALUE* lpValue, uint64_t word, uint32_t type) {
    lpValue->ulValue = word;
    lpValue->uiType = type;
    lpValue->uiLen = 0;
    lpValue->uiDec = 0;
}

// Takes over the reference in text. Null becomes a new empty string, so the caller gets a string
// value even when there is nothing to tell.
void answerText(DBFVALUE* lpValue, HostString* text) {
    answer(lpValue, reinterpret_cast<uint64_t>(text != nullptr ? text : zrtStrFromText("")),
           DBF_T_STRING);
}

}  // namespace

int32_t info(AREA* lpa, uint32_t uiCode, DBFVALUE* lpValue) {
    GenericArea* s = state(lpa);
    if (lpValue == nullptr || s == nullptr) {
        return reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, uiCode, "info");
    }
    switch (uiCode) {
        case ZRT_INFO_FIELDCOUNT:
            answer(lpValue, lpa->uiFieldCount, DBF_T_INTEGER);
            return 0;
        case ZRT_INFO_FILTERED:
            // Any nonzero flag is answered as exactly 1.
            answer(lpValue, lpa->fFilter != 0 ? 1 : 0, DBF_T_LOGICAL);
            return 0;
        case ZRT_INFO_FILTERTEXT:
            // Answers with a string made from the filter's text instead of handing out the
            // reference that the area keeps.
            answerText(lpValue, lpa->fFilter != 0 && s->filterText != nullptr
                                    ? zrtStrFromText(zrtStrText(s->filterText))
                                    : nullptr);
            return 0;
        case ZRT_INFO_CHILDCOUNT: {
            uint32_t n = 0;
            // Relations where this area is the parent form a linked list without a stored count,
            // so they are walked. Those where it is the child are in parentRelations, which knows
            // its size.
            for (DBFRELINFO* rel = lpa->lpChildRelations; rel != nullptr; rel = rel->lpNext) ++n;
            answer(lpValue, n, DBF_T_INTEGER);
            return 0;
        }
        case ZRT_INFO_PARENTCOUNT:
            answer(lpValue, s->parentRelations.size(), DBF_T_INTEGER);
            return 0;
        default:
            return reportFailure(lpa, ZRT_SUB_UNSUPPORTED, ZRT_GEN_UNSUPPORTED, uiCode, "info");
    }
}

// lpInfo is untyped in the slot's signature, but every code here treats it as a DBFVALUE to fill.
int32_t orderInfo(AREA* lpa, uint32_t uiCode, void* lpInfo) {
    auto* value = static_cast<DBFVALUE*>(lpInfo);
    if (value == nullptr) {
        return reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, uiCode, "order-info");
    }
    switch (uiCode) {
        // This layer answers 0 for both, meaning no orders and none current.
        case ZRT_ORDERINFO_COUNT:
        case ZRT_ORDERINFO_CURRENT:
            answer(value, 0, DBF_T_INTEGER);
            return 0;
        case ZRT_ORDERINFO_CONDITION: {
            const DBFORDERCONDINFO* cond = lpa->lpOrderCondInfo;
            // The length is bounded by the array's size, so a condition that fills szCondition
            // without a closing zero is still read within bounds. Without condition info the
            // answer is an empty string.
            answerText(value, cond != nullptr
                                  ? zrtStrFromBytes(cond->szCondition,
                                                    uint32_t(strnlen(cond->szCondition,
                                                                     sizeof cond->szCondition)))
                                  : nullptr);
            return 0;
        }
        default:
            return reportFailure(lpa, ZRT_SUB_UNSUPPORTED, ZRT_GEN_UNSUPPORTED, uiCode,
                                 "order-info");
    }
}

}  // namespace zrt::generic
