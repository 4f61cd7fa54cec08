// Bringing the table's files on disk up to date: the header, the end-of-file byte, the
// commits, and at close giving everything up.
#include <initializer_list>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "table/format.h"
#include "table/shared_steps.h"

using namespace dbf;
using namespace dbf::format;

namespace {

// A table opened for reading only has nothing to write back.
bool writable(const DBFAREA* a) {
    return (a->uiOpenMode & (DBF_O_READWRITE | DBF_O_CREATE)) != 0;
}

bool isOpenHandle(int32_t h) {
    return h != 0 && h != -1;
}

// A write, size change, commit or close of the table file that failed: sub-code 1111,
// general code 24. Never 0, so that no caller answers success after it.
int32_t reportWriteFailure(DBFAREA* a) {
    dbfError.uiSubCode = DBF_SUB_WRITE;
    dbfError.uiGenCode = DBF_GEN_WRITE;
    dbfError.uiOsCode = zrtFileLastError();
    dbfError.lpszFile = tableFileName(a);
    int32_t answer = dbfReport(a);
    return answer != 0 ? answer : -1;
}

// The first failure of the steps of a flush or close is its result; every step still runs.
void keepFirst(int32_t& result, int32_t step) {
    if (result == 0) result = step;
}

// The file cut one byte after the last record, then the end-of-file byte in that place. The
// cache writes whole pages, so the file may hold zeros past the last record until the cut:
// cut first, and a program stopped in between leaves one byte where the end-of-file byte
// belongs (which repair mends), never that byte followed by bytes repair must keep; and a
// byte that stood there already stays when its write fails.
int32_t writeEndOfFile(DBFAREA* a) {
    uint64_t end = endOfRecords(a);
    if (zrtFileSetSize(a->hDbfFile, end + 1) != 0 ||
        zrtFileWriteAt(a->hDbfFile, end, &kEndOfFile, 1) != 1)
        return reportWriteFailure(a);
    return 0;
}

// A table opened for reading wrote nothing to commit: a commit would only wait for other
// programs' writes to reach the disk (the whole file, just after another program wrote it).
int32_t commitFile(DBFAREA* a, int32_t h) {
    if (!writable(a)) return 0;
    return zrtFileCommit(h) != 0 ? reportWriteFailure(a) : 0;
}

// In shared use the header is written, and the file cut, only under the header lock, so that
// the count comes from the file size while no other program appends. A refused lock leaves
// the header for a later flush or close (or for the program that holds the lock).
bool takeHeaderLock(DBFAREA* a) {
    return callSlot<DBFM_LONG>(a, SLOT_HEADERLOCK, 0) == 0;
}

void releaseOrderCondition(AREA* lpa) {
    DBFORDERCONDINFO* info = lpa->lpOrderCondInfo;
    if (info == nullptr) return;
    for (DBFVALUE* v : {&info->valCondition, &info->valScope, &info->valStep})
        if (v->uiType == DBF_T_OBJECT) zrtValueClear(v);
    zrtFill(info, 0, sizeof *info);
    zrtFree(info);
    lpa->lpOrderCondInfo = nullptr;
}

}  // namespace

extern "C" int32_t _dbfWriteDBHeader(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    putDateBytes(a->dbHeader, zrtDateToText(zrtToday()));
    put32(a->dbHeader + kHdrRecCount, a->ulRecCount);
    put16(a->dbHeader + kHdrHeaderLen, a->uiHeaderLen);
    put16(a->dbHeader + kHdrRecordLen, a->uiRecordLen);

    int32_t result = writeAutoIncrements(a);
    uint64_t at = zrtFileSeek(a->hDbfFile, 0, 0);
    if (at != 0 || zrtFileWrite(a->hDbfFile, a->dbHeader, kHeaderSize) < kHeaderSize) {
        dbfError.uiSubCode = DBF_SUB_WRITE;
        dbfError.uiGenCode = DBF_GEN_CORRUPT;
        dbfError.lpszFile = tableFileName(a);
        dbfError.uiOsCode = zrtFileLastError();
        keepFirst(result, dbfReport(a));
    }
    a->fUpdateHeader = 0;
    return result;
}

extern "C" int32_t _dbfFlush(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    int32_t result = callSlot<DBFM_AREA>(a, SLOT_GOCOLD);
    if (!isOpenHandle(a->hDbfFile)) return result;
    zrtCacheFlush(a->hDbfFile, 1);
    if (a->fUpdateHeader && writable(a)) {
        if (a->fShared) {
            if (takeHeaderLock(a)) keepFirst(result, callSlot<DBFM_AREA>(a, SLOT_WRITEDBHEADER));
        } else {
            a->fHeaderLocked = 0;
            keepFirst(result, writeEndOfFile(a));
            keepFirst(result, callSlot<DBFM_AREA>(a, SLOT_WRITEDBHEADER));
        }
        if (a->fHeaderLocked) callSlot<DBFM_LONG>(a, SLOT_HEADERLOCK, 1);
    }
    keepFirst(result, commitFile(a, a->hDbfFile));
    if (isOpenHandle(a->hMemoFile)) {
        keepFirst(result, memoReleaseFreed(a));
        keepFirst(result, memoFlushHeader(a));
        keepFirst(result, commitFile(a, a->hMemoFile));
    }
    return result;
}

extern "C" int32_t _dbfClose(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    callSlot<DBFM_AREA>(a, SLOT_CLEARREL);
    // A step that failed has been reported; close still runs every step, and answers with
    // the first failure so that no lost write looks like success.
    int32_t failed = 0;
    if (isOpenHandle(a->hDbfFile)) {
        keepFirst(failed, callSlot<DBFM_AREA>(a, SLOT_GOCOLD));
        zrtCacheFlush(a->hDbfFile, 0);
        callSlot<DBFM_VALUE>(a, SLOT_UNLOCK, static_cast<DBFVALUE*>(nullptr));
        if (a->fUpdateHeader && writable(a)) {
            bool mayWrite = true;
            if (a->fShared) {
                mayWrite = takeHeaderLock(a);
                if (mayWrite) countRecordsFromFileSize(a);
            }
            // A header lock taken here ends with the file.
            if (mayWrite) {
                keepFirst(failed, callSlot<DBFM_AREA>(a, SLOT_WRITEDBHEADER));
                keepFirst(failed, writeEndOfFile(a));
            }
        }
        // The store is committed while the table file is open: a failed commit takes the
        // numbers of the objects it lost out of the records again.
        keepFirst(failed, commitObjects(a));
        keepFirst(failed, commitFile(a, a->hDbfFile));
        // Freed memo blocks are given back once the records that named them are on the disk.
        if (isOpenHandle(a->hMemoFile)) keepFirst(failed, memoReleaseFreed(a));
        if (zrtFileClose(a->hDbfFile) != 0) keepFirst(failed, reportWriteFailure(a));
        a->hDbfFile = -1;
        a->lockDesc.hLockFile = -1;
        a->fHeaderLocked = 0;
        a->fFileLocked = 0;
        a->fUpdateHeader = 0;
        a->fHotBuffer = 0;
        a->fValidBuffer = 0;
        keepFirst(failed, memoFlushHeader(a));
        callSlot<DBFM_AREA>(a, SLOT_CLOSEMEMFILE);
        if (a->lpObjCountStream != nullptr || a->lpObjStorage != nullptr)
            keepFirst(failed, closeObjStore(a));
    }
    zrtFree(a->lpulFieldOffset);
    a->lpulFieldOffset = nullptr;
    zrtFree(a->lpulNullBits);
    a->lpulNullBits = nullptr;
    a->ulNullFlagsOffset = 0;
    forgetAutoIncrements(a);
    zrtFree(a->lpRecordBuf);
    a->lpRecordBuf = nullptr;
    releaseOrderCondition(lpa);
    zrtStrRelease(a->lpFileName);
    a->lpFileName = nullptr;
    int32_t result = callParent<DBFM_AREA>(a, SLOT_CLOSE);
    return failed != 0 ? failed : result;
}
