// Record positioning. A move writes a changed record back, sets the cursor and marks the
// buffer stale; it never reads a record. Only the end-of-file position gets its record at
// once: a blank record of spaces built in memory. Hiding filtered and deleted records is the
// generic layer's work, reached through the filter-skip slot and the parent's skip.
#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"

using namespace dbf;

namespace {

// Moves the cursor to the end-of-file position and builds its blank record.
void standOnPhantom(DBFAREA* a) {
    AREA* lpa = baseArea(a);
    a->ulRecNo = a->ulRecCount + 1;
    lpa->fEof = 1;
    lpa->fBof = 1;
    lpa->fFound = 0;
    a->fPositioned = 0;
    a->fDeleted = 0;
    blankRecord(a);
    a->fValidBuffer = 1;
}

}  // namespace

extern "C" int32_t _dbfGoto(AREA* lpa, uint32_t ulRecNo) {
    DBFAREA* a = dbfArea(lpa);
    if (callSlot<DBFM_AREA>(a, SLOT_GOCOLD) != 0) return -1;
    // An explicit move replaces a relation movement that is still pending.
    a->lpdbriPending = nullptr;
    // Other programs may have appended: only a move past the known count asks the file.
    if (a->fShared && ulRecNo > a->ulRecCount) countRecordsFromFileSize(a);
    if (ulRecNo >= 1 && ulRecNo <= a->ulRecCount) {
        a->ulRecNo = ulRecNo;
        lpa->fEof = 0;
        lpa->fBof = 0;
        lpa->fFound = 0;
        a->fValidBuffer = 0;
        a->fPositioned = 1;
    } else {
        standOnPhantom(a);
    }
    if (lpa->lpChildRelations) return callSlot<DBFM_AREA>(a, SLOT_SYNCCHILDREN);
    return 0;
}

extern "C" int32_t _dbfGotoId(AREA* lpa, DBFVALUE* lpId) {
    DBFAREA* a = dbfArea(lpa);
    if (lpId && lpId->uiType == DBF_T_INTEGER)
        return callSlot<DBFM_ULONG>(a, SLOT_GOTO, uint32_t(lpId->ulValue));
    dbfError.uiSubCode = DBF_SUB_DATA_TYPE;
    dbfError.uiGenCode = DBF_GEN_DATA_TYPE;
    dbfError.uiDetail = DBF_T_INTEGER;
    return dbfReport(a);
}

extern "C" int32_t _dbfGoTop(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    lpa->fTop = 1;
    lpa->fBottom = 0;
    if (_dbfGoto(lpa, 1) != 0) return -1;
    return callSlot<DBFM_LONG>(a, SLOT_SKIPFILTER, 1);
}

extern "C" int32_t _dbfGoBottom(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    if (callSlot<DBFM_AREA>(a, SLOT_GOCOLD) != 0) return -1;
    if (a->fShared) countRecordsFromFileSize(a);
    lpa->fTop = 0;
    lpa->fBottom = 1;
    _dbfGoto(lpa, a->ulRecCount);
    return callSlot<DBFM_LONG>(a, SLOT_SKIPFILTER, -1);
}

extern "C" int32_t _dbfSkipRaw(AREA* lpa, int32_t lCount) {
    DBFAREA* a = dbfArea(lpa);
    if (lCount != 0) {
        // The end-of-file position of a table of the most records has the number 0 (one past
        // the highest): steps back from it start one past the last record all the same.
        const int64_t current =
            a->ulRecNo == 0 && !a->fPositioned ? int64_t(a->ulRecCount) + 1 : int64_t(a->ulRecNo);
        // A target outside the range of record numbers is the end-of-file position all the same.
        const int64_t target = current + lCount;
        const bool outside = target < 1 || target > int64_t(UINT32_MAX);
        return _dbfGoto(lpa, outside ? 0 : uint32_t(target));
    }
    // Staying put still writes a hot record back and makes the next use read it again.
    const uint32_t fBof = lpa->fBof;
    const uint32_t fEof = lpa->fEof;
    _dbfGoto(lpa, a->ulRecNo);
    lpa->fBof = fBof;
    lpa->fEof = fEof;
    return 0;
}

namespace {

// One record forward onto an existing record, as skip-raw and go-to would make it, when this
// driver's own methods are in those slots and nothing is pending or related: the step a read
// or change of the whole table takes for every record. A hot record is written back first,
// as go-to does; 1 when the step was made, 0 when it does not apply, -1 when the write-back
// failed (the cursor stays).
int32_t stepForward(DBFAREA* a) {
    AREA* lpa = baseArea(a);
    const DBFMETHOD* m = a->wa.lpMethods;
    auto applies = [&] {
        return !a->lpdbriPending && !lpa->lpChildRelations && a->fPositioned &&
               a->ulRecNo < a->ulRecCount;
    };
    if (!applies() || a->ulRecNo >= a->ulRecCount ||
        m[SLOT_SKIPRAW] != reinterpret_cast<DBFMETHOD>(_dbfSkipRaw) ||
        m[SLOT_GOTO] != reinterpret_cast<DBFMETHOD>(_dbfGoto) ||
        m[SLOT_GOCOLD] != reinterpret_cast<DBFMETHOD>(_dbfGoCold))
        return 0;
    if (a->fHotBuffer && _dbfGoCold(lpa) != 0) return -1;
    if (!applies()) return 0;  // a failed append's write-back may have moved the cursor
    ++a->ulRecNo;
    lpa->fEof = 0;
    lpa->fBof = 0;
    lpa->fFound = 0;
    a->fValidBuffer = 0;
    return 1;
}

}  // namespace

extern "C" int32_t _dbfSkip(AREA* lpa, int32_t lCount) {
    DBFAREA* a = dbfArea(lpa);
    forcePendingRelation(a);
    lpa->fTop = 0;
    lpa->fBottom = 0;
    const bool hideDeleted = zrtSettingGet(ZRT_SET_DELETED) != 0;
    if (lCount == 0 || hideDeleted || lpa->fFilter)
        return callParent<DBFM_LONG>(a, SLOT_SKIP, lCount);
    if (lCount == 1) {
        // As the general path: forward, the beginning is left behind, whatever the result.
        if (const int32_t stepped = stepForward(a); stepped != 0) {
            lpa->fBof = 0;
            return stepped > 0 ? 0 : -1;
        }
    }
    int32_t result = callSlot<DBFM_LONG>(a, SLOT_SKIPRAW, lCount);
    if (result == 0 && lCount < 0 && lpa->fBof) {
        // Backwards past the first record: stand on the top record, still at the beginning.
        result = callSlot<DBFM_AREA>(a, SLOT_GOTOP);
        lpa->fBof = 1;
    }
    // The end-of-file position of an empty table stays the end of file after a backward skip.
    if (lCount < 0 && a->fPositioned) lpa->fEof = 0;
    if (lCount > 0) lpa->fBof = 0;
    return result;
}

namespace {

int32_t reportFlag(AREA* lpa, const uint32_t& flag, uint32_t* lpfOut) {
    forcePendingRelation(dbfArea(lpa));
    *lpfOut = flag;
    return 0;
}

}  // namespace

extern "C" int32_t _dbfBof(AREA* lpa, uint32_t* lpfBof) {
    return reportFlag(lpa, lpa->fBof, lpfBof);
}

extern "C" int32_t _dbfEof(AREA* lpa, uint32_t* lpfEof) {
    return reportFlag(lpa, lpa->fEof, lpfEof);
}

extern "C" int32_t _dbfFound(AREA* lpa, uint32_t* lpfFound) {
    return reportFlag(lpa, lpa->fFound, lpfFound);
}

extern "C" int32_t _dbfRecno(AREA* lpa, DBFVALUE* lpRecNo) {
    DBFAREA* a = dbfArea(lpa);
    forcePendingRelation(a);
    // The integer's 32 bits are the unsigned record number (readers take uint32_t of it).
    lpRecNo->ulValue = uint64_t(int64_t(int32_t(a->ulRecNo)));
    lpRecNo->uiType = DBF_T_INTEGER;
    lpRecNo->uiLen = 0;
    lpRecNo->uiDec = 0;
    return 0;
}
