// Pack: the records in use move down over the deleted ones, in place, in one pass. The table
// keeps its length until the next flush or close cuts it after the last record kept.
#include "driver/internal.h"
#include "driver/methods.h"
#include "maintenance/exclusive_use.h"
#include "maintenance/raw_text.h"
#include "table/format.h"

namespace dbf {
namespace {

// The records kept so far by the pack under way, which is also the new place of the record
// being kept. One count for the whole driver: only one pack runs at a time.
uint32_t packRunningCount = 0;

// The pass stopped at record `stopped` because it could not be read or moved. Records up to
// `kept` stand in their new places and records from `stopped` on in their old ones; the places
// between hold deleted records or second copies of records that moved down. They are marked
// deleted, so that every record is in the table once, and the count stays as it was.
void endPassEarly(DBFAREA* a, uint32_t kept, uint32_t stopped) {
    for (uint32_t place = kept + 1; place < stopped; ++place) {
        _dbfGoto(baseArea(a), int32_t(place));
        if (loadRecord(a) != 0 || a->fDeleted) continue;
        a->lpRecordBuf[0] = '*';
        a->fDeleted = 1;
        writeBack(a);
    }
}

// Marks the table on disk, before the first record moves, as in the middle of a pack: a crash
// while records move leaves some of them twice (at their new place and still at their old
// one), and the mark lets a check tell that table from a sound one. The close that writes the
// header with the new count clears it. False when the mark cannot be made durable.
bool markPackUnderway(DBFAREA* a) {
    if (a->dbHeader[format::kHdrChangeUnderway] != 0) return true;  // marked already, or by others
    const uint8_t mark = format::kChangeUnderway;
    if (zrtFileWriteAt(a->hDbfFile, format::kHdrChangeUnderway, &mark, 1) != 1 ||
        zrtFileCommit(a->hDbfFile) != 0) {
        dbfError.uiSubCode = 1111;
        dbfError.uiGenCode = 24;
        dbfError.uiOsCode = zrtFileLastError();
        dbfError.lpszFile = zrtStrText(a->lpFileName);
        dbfReport(a);
        return false;
    }
    a->dbHeader[format::kHdrChangeUnderway] = mark;
    return true;
}

}  // namespace
}  // namespace dbf

using namespace dbf;

extern "C" int32_t _dbfPack(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    if (int32_t refused = refuseSharedOrReadOnly(a)) return refused;
    if (callSlot<DBFM_AREA>(a, SLOT_GOCOLD) != 0) return -1;
    a->fUpdateHeader = 1;
    int32_t result = 0;
    uint32_t kept = 0;
    const uint8_t markBefore = a->dbHeader[format::kHdrChangeUnderway];
    {
        RawRecordText raw(a);
        for (uint32_t i = 1; i <= a->ulRecCount; ++i) {
            _dbfGoto(lpa, int32_t(i));
            uint32_t keep = 0;
            // A record that cannot be read or written ends the pass: moving on would hand the
            // previous record's bytes on or leave a record without a place.
            const bool mayMove = kept != i - 1;  // a record was dropped before this one
            if ((!a->fValidBuffer && loadRecord(a) != 0) || (mayMove && !markPackUnderway(a)) ||
                callSlot<DBFM_PACKREC>(a, SLOT_PACKREC, i, &keep) != 0) {
                endPassEarly(a, kept, i);
                result = -1;
                break;
            }
            if (keep) ++kept;
            if (i == UINT32_MAX) break;
        }
        if (result == 0) a->ulRecCount = kept;
    }
    a->dbHeader[format::kHdrChangeUnderway] = markBefore;
    _dbfGoto(lpa, 1);
    return result;
}

extern "C" int32_t _dbfPackRec(AREA* lpa, uint32_t ulRecNo, uint32_t* lpfKeep) {
    DBFAREA* a = dbfArea(lpa);
    if (ulRecNo == 1) packRunningCount = 0;
    if (a->fDeleted) {
        *lpfKeep = 0;
        return 0;
    }
    ++packRunningCount;
    *lpfKeep = 1;
    if (packRunningCount == ulRecNo) return 0;  // no deleted record before it: already in place
    a->ulRecNo = packRunningCount;
    const int32_t written = writeBack(a);
    a->fHotBuffer = 0;
    return written;
}
