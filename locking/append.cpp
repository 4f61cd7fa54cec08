// Appending a blank record, and the header lock that serialises appenders of a shared table:
// the count is taken from the file size only under it, and the new record's bytes reach the
// file before it is given up, so the next appender counts them. In exclusive use a block of
// filled records is appended with one call.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "locking/lock_list.h"
#include "maintenance/exclusive_use.h"
#include "maintenance/production_index.h"
#include "table/shared_steps.h"

namespace dbf {
namespace {

// The append could not be done or its record not written: 1124/40 with word 5 set. After a
// refused append lock the record already holds words 3 and 6 as well.
int32_t raiseAppendError(DBFAREA* a) {
    dbfError.uiSubCode = DBF_SUB_APPEND;
    dbfError.uiGenCode = DBF_GEN_APPEND_LOCK;
    dbfError.uiFlags5 = 1;
    return dbfReport(a);
}

// A table holds at most 4,294,967,295 records: the header's count and the record numbers are
// unsigned 32-bit. An append beyond that is refused (1124/34) before anything changes.
bool isFull(const DBFAREA* a) {
    return a->ulRecCount == UINT32_MAX;
}
int32_t refuseFullTable(DBFAREA* a) {
    dbfError = DBFERROR{};
    dbfError.uiSubCode = DBF_SUB_APPEND;
    dbfError.uiGenCode = DBF_GEN_DATA_WIDTH;
    dbfError.lpszFile = tableFileName(a);
    char text[120];
    std::snprintf(text, sizeof text,
                  "the table holds %" PRIu32 " records, the most a table can hold", a->ulRecCount);
    return reportWithText(a, text);
}

int32_t goCold(DBFAREA* a) {
    return callSlot<DBFM_AREA>(a, SLOT_GOCOLD);
}
int32_t appendLock(DBFAREA* a, int32_t release) {
    return callSlot<DBFM_LONG>(a, SLOT_APPENDLOCK, release);
}

// The block's records, one by one as written-back appends: converted to the file's text and,
// when writing through, each in the file with the count at once. A failed write leaves no
// part of its record (settleAppendWrite); those before it stay.
int32_t appendEach(DBFAREA* a, const DBFRECORDBLOCK& block) {
    const uint32_t len = a->uiRecordLen;
    for (uint32_t k = 0; k < block.ulCount; ++k) {
        a->ulRecCount += 1;
        a->ulRecNo = a->ulRecCount;
        std::memcpy(a->lpRecordBuf, block.lpRecords + size_t(k) * len, len);
        stampAutoIncrements(a, k);
        a->fValidBuffer = 1;
        a->fPositioned = 1;
        a->fAppended = 1;
        if (settleAppendWrite(a, writeBack(a)) != 0) return -1;
    }
    return 0;
}

// The block's records copied into the cache pages after the last record, a page at a time;
// when a page cannot be had none of them is added, and the bytes copied so far are cut off.
int32_t appendThroughCache(DBFAREA* a, const DBFRECORDBLOCK& block) {
    const uint32_t first = a->ulRecCount + 1;
    if (!copyRecordsIntoCache(a, first, block.lpRecords, block.ulCount, false)) {
        const uint32_t osCode = zrtFileLastError();
        zrtFileSetSize(a->hDbfFile, recordPosition(a, first));
        a->fUpdateHeader = 1;  // the end-of-file byte goes back at flush or close
        dbfError.uiOsCode = osCode;
        return raiseAppendError(a);
    }
    a->ulRecCount += block.ulCount;
    a->ulRecNo = a->ulRecCount;
    const uint32_t len = a->uiRecordLen;
    std::memcpy(a->lpRecordBuf, block.lpRecords + size_t(block.ulCount - 1) * len, len);
    a->fValidBuffer = 1;
    return 0;
}

}  // namespace

int32_t appendBlock(DBFAREA* a, const DBFVALUE* value) {
    if (value->uiType != DBF_T_POINTER || value->ulValue == 0) {
        dbfError.uiSubCode = DBF_SUB_DATA_TYPE;
        dbfError.uiGenCode = DBF_GEN_DATA_TYPE;
        dbfError.uiDetail = DBF_T_POINTER;
        const int32_t answer = dbfReport(a);
        return answer != 0 ? answer : -1;
    }
    const auto& block = *reinterpret_cast<const DBFRECORDBLOCK*>(uintptr_t(value->ulValue));
    if (goCold(a) != 0) return raiseAppendError(a);
    if (const int32_t refused = refuseSharedOrReadOnly(a)) return refused;
    if (block.ulCount == 0) return 0;
    if (block.ulCount > UINT32_MAX - a->ulRecCount) return refuseFullTable(a);
    if (hasAutoIncrements(a))
        if (const int32_t refused = takeAutoIncrements(a, block.ulCount)) return refused;
    AREA* lpa = baseArea(a);
    a->lpdbriPending = nullptr;
    warnIndexNotKept(a, IndexChange::Append);
    a->fHeaderLocked = 0;
    a->fUpdateHeader = 1;
    // Autoincrement values go into each record on its way through the buffer.
    const bool direct =
        !hasAutoIncrements(a) && !convertsText(a) && zrtSettingGet(ZRT_SET_WRITETHROUGH) == 0;
    if (const int32_t failed = direct ? appendThroughCache(a, block) : appendEach(a, block))
        return failed;
    a->fPositioned = 1;
    a->fDeleted = block.lpRecords[size_t(block.ulCount - 1) * a->uiRecordLen] == '*' ? 1 : 0;
    a->fHotBuffer = 0;
    a->fAppended = 0;
    lpa->fEof = 0;
    lpa->fBof = 0;
    lpa->fFound = 0;
    if (a->fUnit) a->ulUnitAppended = a->ulRecNo;
    return 0;
}

}  // namespace dbf

using namespace dbf;

extern "C" int32_t _dbfAppend(AREA* lpa, int32_t fFlags) {
    DBFAREA* a = dbfArea(lpa);
    if (goCold(a) != 0) return raiseAppendError(a);
    if (a->fReadOnly) return refuseReadOnly(a);
    a->lpdbriPending = nullptr;
    warnIndexNotKept(a, IndexChange::Append);

    if (a->fShared) {
        if ((fFlags & DBF_APPEND_RELEASE) && a->uiLockCount != 0) lockListReleaseAll(a);
        if (appendLock(a, 0) != 0) return isFull(a) ? refuseFullTable(a) : raiseAppendError(a);
    } else {
        if (isFull(a)) return refuseFullTable(a);
        a->fHeaderLocked = 0;
    }
    if (hasAutoIncrements(a)) {
        if (const int32_t refused = takeAutoIncrements(a, 1)) {
            if (a->fHeaderLocked) appendLock(a, 1);
            return refused;
        }
    }

    blankRecord(a);
    stampAutoIncrements(a, 0);
    a->fValidBuffer = 1;
    a->fUpdateHeader = 1;
    a->fHotBuffer = 1;
    a->fPositioned = 1;
    a->fDeleted = 0;
    lpa->fEof = 0;
    lpa->fBof = 0;
    lpa->fFound = 0;
    a->ulRecCount += 1;
    a->ulRecNo = a->ulRecCount;
    a->fAppended = 1;
    if (a->fUnit) a->ulUnitAppended = a->ulRecNo;

    if (a->fHeaderLocked) {
        if (fFlags & DBF_APPEND_FILLED) {
            // The header lock is kept: the record's go-cold writes it whole, then gives the
            // lock up, so that the next appender counts it and no reader sees it blank.
            a->fAppendFilled = 1;
            return 0;
        }
        // A shared append writes its blank record at once, still under the header lock.
        const int32_t cold = goCold(a);
        appendLock(a, 1);
        if (cold != 0) return raiseAppendError(a);
    }
    return 0;
}

extern "C" int32_t _dbfAppendLock(AREA* lpa, int32_t fRelease) {
    DBFAREA* a = dbfArea(lpa);
    if (fRelease) return callSlot<DBFM_LONG>(a, SLOT_HEADERLOCK, fRelease);

    if (callSlot<DBFM_LONG>(a, SLOT_HEADERLOCK, 0) == 0) {
        // This driver's header lock has just counted, under the lock: while it is held no
        // appender can change the size, and one more look at it would only lengthen the time
        // every other appender waits. A derived driver's header lock may not count.
        if (a->wa.lpMethods[SLOT_HEADERLOCK] != reinterpret_cast<DBFMETHOD>(_dbfHeaderLock))
            countRecordsFromFileSize(a);
        // A full table has no number for a new record; the caller tells why.
        if (isFull(a)) {
            callSlot<DBFM_LONG>(a, SLOT_HEADERLOCK, 1);
            return -1;
        }
        const uint32_t newRecNo = a->ulRecCount + 1;
        if (a->fFileLocked || lockListFind(a, newRecNo)) return 0;
        if (NetRlck(&a->lockDesc, newRecNo) && lockListKeep(a, newRecNo)) return 0;
    }

    // Prepared here, raised by the caller.
    dbfError.uiSubCode = DBF_SUB_APPEND;
    dbfError.uiGenCode = DBF_GEN_APPEND_LOCK;
    dbfError.uiOsCode = zrtFileLastError();
    dbfError.uiFlags5 = 1;
    dbfError.uiFlags6 = 1;
    if (a->fHeaderLocked) callSlot<DBFM_LONG>(a, SLOT_HEADERLOCK, 1);
    return -1;
}

extern "C" int32_t _dbfHeaderLock(AREA* lpa, int32_t fRelease) {
    DBFAREA* a = dbfArea(lpa);
    if (fRelease) {
        NetAunl(&a->lockDesc);
        a->fHeaderLocked = 0;
        return 0;
    }
    a->fHeaderLocked = NetAlck(&a->lockDesc) ? 1 : 0;
    countRecordsFromFileSize(a);
    return a->fHeaderLocked ? 0 : 1;
}
