// The current record as a whole: its deletion flag, its raw bytes, its copy into another work
// area and the record-information queries. Every change goes through go-hot, so the lock
// and read-only rules apply, and reaches the file at the next go-cold.
#include <cstring>

#include "cursor/transfer_bytes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "locking/lock_list.h"

using namespace dbf;

namespace {

constexpr uint8_t kDeletedMark = '*';
constexpr uint8_t kInUseMark = ' ';

// Delete and recall: the deletion byte and fDeleted change together. The end-of-file
// position has no record to mark.
int32_t markRecord(DBFAREA* a, uint8_t mark) {
    forcePendingRelation(a);
    if (loadIfStale(a) != 0) return -1;
    if (!a->fPositioned) return 0;
    if (!a->fHotBuffer && callSlot<DBFM_AREA>(a, SLOT_GOHOT) != 0) return -1;
    a->lpRecordBuf[0] = mark;
    a->fDeleted = mark == kDeletedMark ? 1 : 0;
    return 0;
}

void setLogical(DBFVALUE* v, uint32_t flag) {
    *v = DBFVALUE{};
    v->ulValue = flag ? 1 : 0;
    v->uiType = DBF_T_LOGICAL;
}

void setInteger(DBFVALUE* v, uint32_t n) {
    *v = DBFVALUE{};
    v->ulValue = uint64_t(int64_t(int32_t(n)));
    v->uiType = DBF_T_INTEGER;
}

// The deletion flag of another record: the cursor goes there and comes back, with the full
// effects of both moves.
int32_t deletionFlagOf(DBFAREA* a, uint32_t recNo, uint32_t* flag) {
    AREA* lpa = baseArea(a);
    const uint32_t home = a->ulRecNo;
    const int32_t moved = _dbfGoto(lpa, recNo);
    // The current record could not be written back: the cursor never left it.
    if (moved != 0 && a->ulRecNo == home) return moved;
    const int32_t loaded = loadIfStale(a);
    *flag = a->fDeleted;
    _dbfGoto(lpa, home);
    return loaded;
}

}  // namespace

extern "C" int32_t _dbfDelete(AREA* lpa) {
    return markRecord(dbfArea(lpa), kDeletedMark);
}

extern "C" int32_t _dbfRecall(AREA* lpa) {
    return markRecord(dbfArea(lpa), kInUseMark);
}

extern "C" int32_t _dbfDeleted(AREA* lpa, uint32_t* lpfDeleted) {
    DBFAREA* a = dbfArea(lpa);
    forcePendingRelation(a);
    if (loadIfStale(a) != 0) return -1;
    *lpfDeleted = a->fDeleted;
    return 0;
}

extern "C" int32_t _dbfGetRec(AREA* lpa, uint8_t** lplpBuffer) {
    DBFAREA* a = dbfArea(lpa);
    forcePendingRelation(a);
    if (const int32_t loaded = loadIfStale(a)) return loaded;
    *lplpBuffer = a->lpRecordBuf;
    return 0;
}

extern "C" int32_t _dbfPutRec(AREA* lpa, const uint8_t* lpBuffer) {
    DBFAREA* a = dbfArea(lpa);
    if (const int32_t loaded = loadIfStale(a)) return loaded;
    // As with delete and recall, the end-of-file position takes no bytes: they would land
    // after the last record, where the record count does not reach.
    if (!a->fPositioned) return 0;
    if (!a->fHotBuffer) {
        if (const int32_t hot = callSlot<DBFM_AREA>(a, SLOT_GOHOT)) return hot;
    }
    if (hasAutoIncrements(a))
        putRecordKeepingAutoIncrements(a, lpBuffer);
    else
        std::memmove(a->lpRecordBuf, lpBuffer, a->uiRecordLen);
    return 0;
}

extern "C" int32_t _dbfTransRec(AREA* lpa, DBFTRANSINFO* lpInfo) {
    DBFAREA* a = dbfArea(lpa);
    if (!(lpInfo->uiTransFlags & DBF_TRANS_WHOLE)) {
        // Values carry no blank number or unknown logical: the bytes follow the values.
        const int32_t result = callParent<DBFM_TRANS>(a, SLOT_TRANSREC, lpInfo);
        return result != 0 ? result : keepFieldBytes(a, lpInfo->lpaTarget);
    }
    AREA* target = lpInfo->lpaTarget;
    int32_t result = callSlot<DBFM_LONG>(target, SLOT_APPEND, 1);
    if (result == 0) result = loadIfStale(a);
    if (result == 0) result = callSlot<DBFM_PUTREC>(target, SLOT_PUTREC, a->lpRecordBuf);
    uint32_t deleted = 0;
    if (result == 0) result = callSlot<DBFM_FLAG>(a, SLOT_DELETED, &deleted);
    if (result == 0 && deleted) result = callSlot<DBFM_AREA>(target, SLOT_DELETE);
    return result;
}

extern "C" int32_t _dbfRecInfo(AREA* lpa, DBFVALUE* lpId, uint32_t uiCode, DBFVALUE* lpValue) {
    DBFAREA* a = dbfArea(lpa);
    const bool empty = !lpId || lpId->uiType == DBF_T_NIL;
    const uint32_t asked = empty ? a->ulRecNo : uint32_t(lpId->ulValue);
    if (asked == 0 || asked == a->ulRecNo) {
        forcePendingRelation(a);
        loadIfStale(a);
    }
    // A query about the current record follows the relation that was just forced.
    const uint32_t recNo = empty ? a->ulRecNo : asked;
    switch (uiCode) {
        case 1: {
            uint32_t flag = a->fDeleted;
            int32_t result = 0;
            if (recNo != 0 && recNo != a->ulRecNo) result = deletionFlagOf(a, recNo, &flag);
            setLogical(lpValue, flag);
            return result;
        }
        case 2: {
            const uint32_t n = recNo == 0 ? a->ulRecNo : recNo;
            setLogical(lpValue, !a->fShared || lockListFind(a, n));
            return 0;
        }
        case 3:
            setInteger(lpValue, a->uiRecordLen);
            return 0;
        case 4:
            setInteger(lpValue, recNo);
            return 0;
        case 5: {
            int32_t result = 0;
            if (lpValue->uiType == DBF_T_LOGICAL) {
                a->fHotBuffer = lpValue->ulValue ? 1 : 0;
                // Without the permission the skip by 0 writes nothing and rereads the record.
                if (!a->fHotBuffer) result = callSlot<DBFM_LONG>(a, SLOT_SKIP, 0);
            }
            setLogical(lpValue, a->fHotBuffer);
            return result;
        }
        case 6:
            if (recNo != a->ulRecNo) return 0;
            if (const int32_t loaded = loadIfStale(a)) return loaded;
            *lpValue = DBFVALUE{};
            lpValue->ulValue = reinterpret_cast<uintptr_t>(a->lpRecordBuf);
            lpValue->uiType = DBF_T_POINTER;
            return 0;
        default:
            return -1;
    }
}
