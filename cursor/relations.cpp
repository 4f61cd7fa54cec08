// Relations, filter and order hooks. A child work area follows its parent lazily: the
// parent's move only posts the relation in lpdbriPending, and the child moves when its cursor
// or its record is first needed. Filters and orders are the generic layer's; the driver keeps
// its own copy of the order condition.
#include "driver/internal.h"
#include "driver/methods.h"

using namespace dbf;

extern "C" int32_t _dbfChildSync(AREA* lpa, DBFRELINFO* lpRel) {
    DBFAREA* a = dbfArea(lpa);
    // A hot record is written before the movement is posted: the two never exist together.
    callSlot<DBFM_AREA>(a, SLOT_GOCOLD);
    a->lpdbriPending = lpRel;
    // The work area's own children are posted in turn, down the chain, without a read.
    callSlot<DBFM_AREA>(a, SLOT_SYNCCHILDREN);
    return 0;
}

extern "C" int32_t _dbfChildStart(AREA* lpa, DBFRELINFO* lpRel) {
    DBFAREA* a = dbfArea(lpa);
    callSlot<DBFM_REL>(a, SLOT_CHILDSYNC, lpRel);
    return callParent<DBFM_REL>(a, SLOT_CHILDSTART, lpRel);
}

extern "C" int32_t _dbfChildEnd(AREA* lpa, DBFRELINFO* lpRel) {
    DBFAREA* a = dbfArea(lpa);
    // Only the ending relation is carried out; another pending one stays posted.
    const int32_t result = a->lpdbriPending == lpRel ? callSlot<DBFM_AREA>(a, SLOT_FORCEREL) : 0;
    callParent<DBFM_REL>(a, SLOT_CHILDEND, lpRel);
    return result;
}

namespace {

// The record number a relation's key names; 0 (the end of file) when the key gives none.
uint32_t keyRecordNumber(const DBFVALUE& key) {
    switch (key.uiType) {
        case DBF_T_INTEGER:
            return uint32_t(key.ulValue);
        case DBF_T_NUMBER: {
            const int32_t n = zrtNumToInt(&key);
            return n > 0 ? uint32_t(n) : 0;
        }
        default:
            return 0;
    }
}

}  // namespace

extern "C" int32_t _dbfForceRel(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    if (!a->lpdbriPending) return 0;
    if (a->fHotBuffer) dbfAssert("!lpa->fHotBuffer", "Attempting not to have a hot buffer", 4138);
    DBFRELINFO* rel = a->lpdbriPending;
    a->lpdbriPending = nullptr;
    uint32_t target = 0;
    // A failed evaluation or a parent at the end of file sends the child to the end of file.
    if (callSlot<DBFM_REL>(a, SLOT_RELEVAL, rel) == 0 && !rel->lpaParent->fEof)
        target = keyRecordNumber(lpa->valResult);
    const int32_t result = callSlot<DBFM_ULONG>(a, SLOT_GOTO, target);
    lpa->fBof = 0;
    lpa->fFound = a->fPositioned;
    return result;
}

extern "C" int32_t _dbfSetFilter(AREA* lpa, DBFFILTERINFO* lpInfo) {
    DBFAREA* a = dbfArea(lpa);
    forcePendingRelation(a);
    return callParent<DBFM_FILTER>(a, SLOT_SETFILTER, lpInfo);
}

extern "C" int32_t _dbfOrderInfo(AREA* lpa, uint32_t uiCode, void* lpInfo) {
    return callParent<DBFM_ORDERINFO>(dbfArea(lpa), SLOT_ORDERINFO, uiCode, lpInfo);
}

namespace {

bool isObject(const DBFVALUE& v) {
    return v.uiType == DBF_T_OBJECT;
}
bool isCondition(const DBFVALUE& v) {
    return v.uiType == DBF_T_CONDITION;
}

// An object value of the copy stays alive while the copy refers to it.
void holdIfObject(DBFVALUE& v) {
    if (isObject(v)) zrtHold(&v, 1, 1);
}
void releaseIfObject(DBFVALUE& v) {
    if (isObject(v)) zrtRelease(&v, 1);
}

}  // namespace

extern "C" int32_t _dbfOrderCondition(AREA* lpa, DBFORDERCONDINFO* lpInfo) {
    DBFORDERCONDINFO* copy = lpa->lpOrderCondInfo;
    if (!copy) return 0;
    releaseIfObject(copy->valCondition);
    releaseIfObject(copy->valScope);
    releaseIfObject(copy->valStep);
    *copy = DBFORDERCONDINFO{};
    // No record: the work area is left without an order condition.
    if (!lpInfo) return 0;
    *copy = *lpInfo;

    // The flags are only ever set: a 1 the caller already gave stays.
    if (copy->szCondition[0] != 0) copy->fActive = 1;
    holdIfObject(copy->valCondition);
    if (isObject(copy->valCondition) || isCondition(copy->valCondition)) copy->fActive = 1;
    if (copy->fScopeFlag) copy->fActive = 1;
    holdIfObject(copy->valStep);
    if ((isObject(copy->valStep) || isCondition(copy->valStep)) && copy->ulStep == 0)
        copy->ulStep = 1;
    const bool scopeNumbers = copy->ulScope[0] || copy->ulScope[1] || copy->ulScope[2];
    if (scopeNumbers || copy->ulFurtherNumber) copy->fActive = 1;
    holdIfObject(copy->valScope);
    const bool scopeValue = isObject(copy->valScope) || isCondition(copy->valScope);
    if (scopeValue) copy->fActive = 1;

    if (copy->fActive && (copy->fScopeFlag || scopeValue || scopeNumbers)) copy->fScoped = 1;
    return 0;
}
