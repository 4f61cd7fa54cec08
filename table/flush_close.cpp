// Bringing the table's files on disk up to date: the header, the end-of-file byte, the
// commits, and at close giving everything up.
#include <initializer_list>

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

// The end-of-file byte after the last record, and the file cut right after it.
void writeEndOfFile(DBFAREA* a) {
    uint64_t end = endOfRecords(a);
    zrtFileWriteAt(a->hDbfFile, end, &kEndOfFile, 1);
    zrtFileSetSize(a->hDbfFile, end + 1);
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

    int32_t result = 0;
    uint64_t at = zrtFileSeek(a->hDbfFile, 0, 0);
    if (at != 0 || zrtFileWrite(a->hDbfFile, a->dbHeader, kHeaderSize) < kHeaderSize) {
        dbfError.uiSubCode = 1111;
        dbfError.uiGenCode = 32;
        dbfError.lpszFile = tableFileName(a);
        dbfError.uiOsCode = zrtFileLastError();
        result = dbfReport(a);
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
            if (takeHeaderLock(a)) callSlot<DBFM_AREA>(a, SLOT_WRITEDBHEADER);
        } else {
            a->fHeaderLocked = 0;
            writeEndOfFile(a);
            callSlot<DBFM_AREA>(a, SLOT_WRITEDBHEADER);
        }
        if (a->fHeaderLocked) callSlot<DBFM_LONG>(a, SLOT_HEADERLOCK, 1);
    }
    zrtFileCommit(a->hDbfFile);
    if (isOpenHandle(a->hMemoFile)) zrtFileCommit(a->hMemoFile);
    return result;
}

extern "C" int32_t _dbfClose(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    callSlot<DBFM_AREA>(a, SLOT_CLEARREL);
    if (isOpenHandle(a->hDbfFile)) {
        callSlot<DBFM_AREA>(a, SLOT_GOCOLD);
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
                callSlot<DBFM_AREA>(a, SLOT_WRITEDBHEADER);
                writeEndOfFile(a);
            }
        }
        zrtFileCommit(a->hDbfFile);
        zrtFileClose(a->hDbfFile);
        a->hDbfFile = -1;
        a->lockDesc.hLockFile = -1;
        a->fHeaderLocked = 0;
        a->fFileLocked = 0;
        a->fUpdateHeader = 0;
        a->fHotBuffer = 0;
        a->fValidBuffer = 0;
        callSlot<DBFM_AREA>(a, SLOT_CLOSEMEMFILE);
        if (a->lpObjCountStream != nullptr || a->lpObjStorage != nullptr) closeObjStore(a);
    }
    zrtFree(a->lpulFieldOffset);
    a->lpulFieldOffset = nullptr;
    zrtFree(a->lpRecordBuf);
    a->lpRecordBuf = nullptr;
    releaseOrderCondition(lpa);
    zrtStrRelease(a->lpFileName);
    a->lpFileName = nullptr;
    return callParent<DBFM_AREA>(a, SLOT_CLOSE);
}
