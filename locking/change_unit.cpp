// Change units: a group of changes that reaches the table's files whole or not at all.
//
// Exclusive use: the unit notes the record count, the next values of autoincrement fields and
// the memo file's end when it begins; a roll-back cuts the table back to those records (cache
// pages past them go with the cut), rewrites the end-of-file byte, the header's count and the
// next values, and cuts the memo file back with its
// next free block; the object store, committed before the unit's first object, drops what
// the unit did to it. No other program can have written in between, so this is exact.
//
// Shared use: other programs append at once, so the files cannot go back. A roll-back drops
// the current record's changes; a record the unit appended that is not yet in the file (a
// filled append, still under the header lock) is simply given up; one already written (a
// plain append writes its blank record at once) is removed when it is still the last record
// under the header lock, else marked deleted. Memo blocks written for it stay unused, and so
// do objects (a shared store commits each object at once).
//
// A write of a new record that fails leaves no part of the record: it is the last record
// (under the header lock in shared use), so the file is cut at its place.
#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "locking/lock_list.h"
#include "table/format.h"

namespace dbf {
namespace {

bool hasMemoFile(const DBFAREA* a) {
    return a->hMemoFile != 0 && a->hMemoFile != -1;
}

int32_t reportWriteFailure(DBFAREA* a, HostString* file) {
    dbfError.uiSubCode = DBF_SUB_WRITE;
    dbfError.uiGenCode = DBF_GEN_WRITE;
    dbfError.uiOsCode = zrtFileLastError();
    dbfError.lpszFile = file ? zrtStrText(file) : nullptr;
    const int32_t answer = dbfReport(a);
    return answer != 0 ? answer : -1;
}

// The cursor on the end-of-file position, its blank record in the buffer.
void standAtEnd(DBFAREA* a) {
    AREA* lpa = baseArea(a);
    a->fHotBuffer = 0;
    a->ulRecNo = a->ulRecCount + 1;
    lpa->fEof = 1;
    lpa->fFound = 0;
    a->fPositioned = 0;
    a->fDeleted = 0;
    blankRecord(a);
    a->fValidBuffer = 1;
}

// Gives up the lock the append placed on the record it added.
void unlockNewRecord(DBFAREA* a, uint32_t recNo) {
    if (a->fFileLocked || !lockListFind(a, recNo)) return;
    NetRunl(&a->lockDesc, recNo);
    lockListRemove(a, recNo);
}

// Removes record recNo, the last one: the file is cut at its place; when even that fails, its
// deletion byte is set, so that no reader takes its bytes for data.
bool removeLastRecord(DBFAREA* a, uint32_t recNo) {
    const uint64_t place = recordPosition(a, recNo);
    if (zrtFileSetSize(a->hDbfFile, place) == 0) return true;
    const uint8_t deleted = '*';
    zrtFileWriteAt(a->hDbfFile, place, &deleted, 1);
    return false;
}

void giveUpHeaderLock(DBFAREA* a) {
    if (a->fHeaderLocked) callSlot<DBFM_LONG>(a, SLOT_APPENDLOCK, 1);
}

int32_t begin(DBFAREA* a) {
    if (callSlot<DBFM_AREA>(a, SLOT_GOCOLD) != 0) return -1;
    a->ulUnitRecCount = a->ulRecCount;
    a->ulUnitAppended = 0;
    a->ulUnitMemoSize = 0;
    a->ulUnitMemoNext = 0;
    a->fUnitStoreSaved = 0;
    if (!a->fShared) noteAutoIncrementsOfUnit(a);
    if (!a->fShared && hasMemoFile(a) && !memoEndNow(a, &a->ulUnitMemoSize, &a->ulUnitMemoNext)) {
        return reportWriteFailure(a, a->lpMemoFileName);
    }
    a->fUnit = 1;
    return 0;
}

int32_t rollBackExclusive(DBFAREA* a) {
    int32_t result = 0;
    const bool appended = a->fAppended || a->ulRecCount != a->ulUnitRecCount;
    a->fHotBuffer = 0;
    a->fValidBuffer = 0;  // an updated record is read again as the file has it
    a->fAppended = 0;
    a->ulUnitAppended = 0;
    if (appended) {
        a->ulRecCount = a->ulUnitRecCount;
        const uint64_t end = format::endOfRecords(a);
        format::put32(a->dbHeader + format::kHdrRecCount, a->ulRecCount);
        if (zrtFileSetSize(a->hDbfFile, end) != 0 ||
            zrtFileWriteAt(a->hDbfFile, end, &format::kEndOfFile, 1) != 1 ||
            zrtFileWriteAt(a->hDbfFile, format::kHdrRecCount, a->dbHeader + format::kHdrRecCount,
                           4) != 4 ||
            !restoreAutoIncrementsOfUnit(a)) {
            result = reportWriteFailure(a, a->lpFileName);
        }
        standAtEnd(a);
    }
    if (hasMemoFile(a) && a->ulUnitMemoSize != 0 &&
        !memoGoBackTo(a, a->ulUnitMemoSize, a->ulUnitMemoNext) && result == 0) {
        result = reportWriteFailure(a, a->lpMemoFileName);
    }
    // The unit's objects stay in the store unused: the records point to the objects they
    // held before, which a unit never replaces in place. Going back to the last commit drops
    // an object whose own commit failed.
    if (a->fUnitStoreSaved && a->lpObjStorage != nullptr) IStorage_Revert(a->lpObjStorage);
    a->fUnitStoreSaved = 0;
    return result;
}

int32_t rollBackShared(DBFAREA* a) {
    const uint32_t recNo = a->ulRecNo;
    a->fHotBuffer = 0;
    a->fValidBuffer = 0;
    if (a->fAppendFilled) {
        // Nothing of the record is in the file: the append is given up.
        a->fAppendFilled = 0;
        a->fAppended = 0;
        a->ulRecCount = recNo - 1;
        unlockNewRecord(a, recNo);
        giveUpHeaderLock(a);
        standAtEnd(a);
        return 0;
    }
    if (a->ulUnitAppended == 0 || a->ulUnitAppended != recNo) return 0;
    a->ulUnitAppended = 0;
    int32_t result = 0;
    const bool locked = callSlot<DBFM_LONG>(a, SLOT_HEADERLOCK, 0) == 0;
    if (locked && a->ulRecCount == recNo) {
        if (!removeLastRecord(a, recNo)) result = reportWriteFailure(a, a->lpFileName);
        a->ulRecCount = recNo - 1;
        unlockNewRecord(a, recNo);
    } else {
        // Others appended after it: it stays, marked deleted, under its record lock.
        const uint8_t deleted = '*';
        if (zrtFileWriteAt(a->hDbfFile, recordPosition(a, recNo), &deleted, 1) != 1)
            result = reportWriteFailure(a, a->lpFileName);
    }
    if (locked) callSlot<DBFM_LONG>(a, SLOT_HEADERLOCK, 1);
    standAtEnd(a);
    return result;
}

}  // namespace

int32_t unitInfo(DBFAREA* a, uint32_t code, DBFVALUE* value) {
    if (code == DBF_INFO_UNIT) {
        if (value->uiType == DBF_T_LOGICAL && value->ulValue != 0) return begin(a);
        a->fUnit = 0;
        a->fUnitStoreSaved = 0;
        return 0;
    }
    if (!a->fUnit) return 0;
    return a->fShared ? rollBackShared(a) : rollBackExclusive(a);
}

int32_t settleAppendWrite(DBFAREA* a, int32_t written) {
    if (!a->fAppended) return written;
    a->fAppended = 0;
    if (written != 0) {
        const uint32_t recNo = a->ulRecNo;
        removeLastRecord(a, recNo);
        a->ulRecCount = recNo - 1;
        if (a->fShared) unlockNewRecord(a, recNo);
        standAtEnd(a);
    }
    if (a->fAppendFilled) {
        // Written whole (or not at all): a roll-back has nothing left to take back.
        a->fAppendFilled = 0;
        a->ulUnitAppended = 0;
        giveUpHeaderLock(a);
    }
    return written;
}

}  // namespace dbf
