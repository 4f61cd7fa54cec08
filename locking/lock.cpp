// Record and file locks of a shared table: _dbfLock (methods 1 to 3) and _dbfUnlock.
// An exclusive table holds the whole file from its open on; it never calls a lock service.
#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "locking/lock_list.h"

namespace dbf {
namespace {

// The record identity of a lock or unlock request has a type the method does not take.
int32_t raiseWrongIdentity(DBFAREA* a) {
    dbfError.uiSubCode = DBF_SUB_DATA_TYPE;
    dbfError.uiGenCode = DBF_GEN_DATA_TYPE;
    dbfError.uiDetail = 1;
    return dbfReport(a);
}

// After a lock the work area must see what others wrote before it was taken. On the phantom
// record it goes to the same number again, so that records appended meanwhile appear.
// A hot buffer is kept: it holds this work area's own change to a record it has locked, which
// a reload would throw away.
void refreshCursor(DBFAREA* a, bool markStale) {
    if (!a->fPositioned) {
        _dbfGoto(baseArea(a), a->ulRecNo);
    } else if (markStale && !a->fHotBuffer) {
        a->fValidBuffer = 0;
    }
}

int32_t unlockAll(DBFAREA* a) {
    return callSlot<DBFM_VALUE>(a, SLOT_UNLOCK, nullptr);
}

int32_t lockOneRecord(DBFAREA* a, DBFLOCKINFO* info) {
    forcePendingRelation(a);

    uint32_t recNo;
    if (info->itemId.uiType == DBF_T_NIL) {
        recNo = a->ulRecNo;  // the current record, also the phantom one: no range test
    } else if (info->itemId.uiType == DBF_T_INTEGER) {
        recNo = static_cast<uint32_t>(info->itemId.ulValue);
        if (recNo > a->ulRecCount && a->fShared) countRecordsFromFileSize(a);
        if (recNo > a->ulRecCount || recNo < 1) {
            info->fResult = 0;
            return 0;
        }
    } else {
        return raiseWrongIdentity(a);
    }

    if (!a->fShared || lockListFind(a, recNo)) {
        info->fResult = 1;
        return 0;
    }

    bool granted;
    if (info->uiMethod == DBF_LOCK_EXCLUSIVE) {
        if (a->fFileLocked) unlockAll(a);
        // The new lock is asked for before the others go, so a refusal keeps them.
        granted = NetRlck(&a->lockDesc, recNo) != 0;
        if (granted) {
            unlockAll(a);
            granted = lockListKeep(a, recNo);
        }
    } else {
        granted = NetRlck(&a->lockDesc, recNo) && lockListKeep(a, recNo);
    }

    refreshCursor(a, granted);
    info->fResult = granted ? 1 : 0;
    return 0;
}

int32_t lockFile(DBFAREA* a, DBFLOCKINFO* info) {
    if (!a->fShared || a->fFileLocked) {
        info->fResult = 1;
        return 0;
    }
    forcePendingRelation(a);
    if (a->uiLockCount != 0) {
        callSlot<DBFM_AREA>(a, SLOT_GOCOLD);
        lockListReleaseAll(a);
    }
    a->fFileLocked = NetFlck(&a->lockDesc) ? 1 : 0;
    refreshCursor(a, true);
    info->fResult = a->fFileLocked;
    return 0;
}

}  // namespace
}  // namespace dbf

using namespace dbf;

extern "C" int32_t _dbfLock(AREA* lpa, DBFLOCKINFO* lpInfo) {
    DBFAREA* a = dbfArea(lpa);
    switch (lpInfo->uiMethod) {
        case DBF_LOCK_EXCLUSIVE:
        case DBF_LOCK_MULTIPLE:
            return lockOneRecord(a, lpInfo);
        case DBF_LOCK_FILE:
            return lockFile(a, lpInfo);
        default:
            return 0;  // no lock asked for: the result stays as the caller set it
    }
}

extern "C" int32_t _dbfUnlock(AREA* lpa, DBFVALUE* lpRecNo) {
    DBFAREA* a = dbfArea(lpa);
    if (!a->fShared) return 0;

    if (a->uiLockCount != 0) {
        const int32_t cold = callSlot<DBFM_AREA>(a, SLOT_GOCOLD);
        uint32_t recNo = 0;  // 0: every record lock
        if (lpRecNo != nullptr && lpRecNo->uiType == DBF_T_INTEGER) {
            recNo = static_cast<uint32_t>(lpRecNo->ulValue);
        } else if (lpRecNo != nullptr && lpRecNo->uiType != DBF_T_NIL) {
            return raiseWrongIdentity(a);
        }
        if (recNo != 0) {
            if (lockListFind(a, recNo)) {
                NetRunl(&a->lockDesc, recNo);
                lockListRemove(a, recNo);
            }
        } else {
            lockListReleaseAll(a);
        }
        return cold;
    }

    if (a->fFileLocked) {
        const int32_t cold = callSlot<DBFM_AREA>(a, SLOT_GOCOLD);
        NetFunl(&a->lockDesc);
        a->fFileLocked = 0;
        return cold;
    }
    return 0;
}
