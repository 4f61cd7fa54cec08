// Which records a work area shows: the filter and, with the deleted-records setting on, the
// deletion mark hide records from skip, and from go-top and go-bottom through filter-skip.
// The moves themselves are the driver's raw ones, reached through the area's method table.
#include "host/generic/generic_area.h"
#include "host/generic/generic_methods.h"

namespace zrt::generic {
namespace {

int32_t flagOf(AREA* lpa, uint32_t slot, bool* lpfSet) {
    uint32_t flag = 0;
    const int32_t rc = callSlot<DBFM_FLAG>(lpa, slot, &flag);
    *lpfSet = flag != 0;
    return rc;
}

// Whether the current record is hidden; 0, or the failing step's result.
int32_t isHidden(AREA* lpa, bool* lpfHidden) {
    *lpfHidden = false;
    if (zrtSettingGet(ZRT_SET_DELETED) != 0) {
        bool deleted = false;
        if (int32_t rc = flagOf(lpa, SLOT_DELETED, &deleted)) return rc;
        if (deleted) {
            *lpfHidden = true;
            return 0;
        }
    }
    GenericArea* s = state(lpa);
    if (lpa->fFilter != 0 && s != nullptr) {
        DBFVALUE condition{};
        condition.ulValue = reinterpret_cast<uint64_t>(&s->filter);
        condition.uiType = DBF_T_CONDITION;
        bool shown = true;
        if (int32_t rc = evaluateCondition(lpa, &condition, &shown)) return rc;
        *lpfHidden = !shown;
    }
    return 0;
}

// From the current record, raw steps in the direction until a shown record or an end (the
// phantom record) is reached.
int32_t passHidden(AREA* lpa, int32_t direction) {
    for (;;) {
        bool atEnd = false;
        if (int32_t rc = flagOf(lpa, SLOT_EOF, &atEnd)) return rc;
        if (atEnd) return 0;
        bool hidden = false;
        if (int32_t rc = isHidden(lpa, &hidden)) return rc;
        if (!hidden) return 0;
        if (int32_t rc = callSlot<DBFM_LONG>(lpa, SLOT_SKIPRAW, direction)) return rc;
    }
}

}  // namespace

int32_t bofFlag(AREA* lpa, uint32_t* lpfBof) {
    *lpfBof = lpa->fBof;
    return 0;
}

int32_t eofFlag(AREA* lpa, uint32_t* lpfEof) {
    *lpfEof = lpa->fEof;
    return 0;
}

int32_t foundFlag(AREA* lpa, uint32_t* lpfFound) {
    *lpfFound = lpa->fFound;
    return 0;
}

int32_t gotoId(AREA* lpa, DBFVALUE* lpId) {
    if (lpId == nullptr || lpId->uiType != DBF_T_INTEGER) {
        return reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_DATATYPE,
                             lpId != nullptr ? lpId->uiType : 0, "go-to-identity");
    }
    return callSlot<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(lpId->ulValue));
}

int32_t skipRaw(AREA* lpa, int32_t lCount) {
    DBFVALUE recNo{};
    if (int32_t rc = callSlot<DBFM_VALUE>(lpa, SLOT_RECNO, &recNo)) return rc;
    // Record numbers are unsigned; a target outside them is the end of file (0).
    const int64_t target = int64_t(uint32_t(recNo.ulValue)) + lCount;
    const uint32_t place = target < 1 || target > int64_t(UINT32_MAX) ? 0 : uint32_t(target);
    if (lCount != 0) return callSlot<DBFM_ULONG>(lpa, SLOT_GOTO, place);
    const uint32_t bof = lpa->fBof, eof = lpa->fEof;
    const int32_t rc = callSlot<DBFM_ULONG>(lpa, SLOT_GOTO, place);
    lpa->fBof = bof;
    lpa->fEof = eof;
    return rc;
}

int32_t filterSkip(AREA* lpa, int32_t lDirection) {
    return passHidden(lpa, lDirection < 0 ? -1 : 1);
}

int32_t skip(AREA* lpa, int32_t lCount) {
    lpa->fTop = 0;
    lpa->fBottom = 0;
    if (lCount == 0) return callSlot<DBFM_LONG>(lpa, SLOT_SKIPRAW, 0);

    const int32_t direction = lCount > 0 ? 1 : -1;
    const int64_t steps = lCount > 0 ? int64_t(lCount) : -int64_t(lCount);
    bool pastEnd = false;  // forwards: on the phantom; backwards: before the first record
    for (int64_t i = 0; i < steps && !pastEnd; ++i) {
        if (int32_t rc = callSlot<DBFM_LONG>(lpa, SLOT_SKIPRAW, direction)) return rc;
        if (int32_t rc = passHidden(lpa, direction)) return rc;
        if (int32_t rc = flagOf(lpa, direction > 0 ? SLOT_EOF : SLOT_BOF, &pastEnd)) return rc;
    }
    if (direction > 0) {
        lpa->fBof = 0;
        return 0;
    }
    if (pastEnd) {
        // Backwards past the first shown record: stand on it, at the beginning.
        const int32_t rc = callSlot<DBFM_AREA>(lpa, SLOT_GOTOP);
        lpa->fBof = 1;
        return rc;
    }
    lpa->fEof = 0;
    return 0;
}

void clearFilter(AREA* lpa) {
    if (GenericArea* s = state(lpa)) {
        zrtStrRelease(s->filterText);
        s->filterText = nullptr;
        s->filter = DBFCONDITION{};
    }
    lpa->fFilter = 0;
}

int32_t setFilter(AREA* lpa, DBFFILTERINFO* lpInfo) {
    GenericArea* s = state(lpa);
    if (lpInfo == nullptr || s == nullptr) {
        return reportFailure(lpa, ZRT_SUB_ARGUMENT, ZRT_GEN_ARGUMENT, 0, "set-filter");
    }
    if (lpInfo->valCondition.uiType == DBF_T_NIL) {
        clearFilter(lpa);
        return 0;
    }
    const auto* condition = reinterpret_cast<const DBFCONDITION*>(lpInfo->valCondition.ulValue);
    if (lpInfo->valCondition.uiType != DBF_T_CONDITION || condition == nullptr ||
        condition->lpfnEval == nullptr) {
        return reportFailure(lpa, ZRT_SUB_CONDITION, ZRT_GEN_DATATYPE, lpInfo->valCondition.uiType,
                             "set-filter");
    }
    clearFilter(lpa);
    s->filter = *condition;
    s->filterText = lpInfo->lpText;
    zrtStrHold(s->filterText);
    lpa->fFilter = 1;
    return 0;
}

}  // namespace zrt::generic
