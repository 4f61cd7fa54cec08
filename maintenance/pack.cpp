// Pack: the records in use move down over the deleted ones, in place, in one pass, and the
// file is cut after the last record kept.
//
// The pass survives a crash or a failing disk at any moment. Where it stands is (processed,
// kept): records 1..processed of the table as it was have been looked at, places 1..kept hold
// the kept ones in order, places kept+1..processed are free, and places after `processed`
// hold their records as before. The pass reads a block of records, moves the kept ones
// together in memory and writes them at place kept+1 in one write. A write that reaches past
// `processed` overwrites records not yet looked at; before it, an entry goes to the journal
// (maintenance/pack_journal.h) holding the progress and the bytes of the places it will
// overwrite. So the steps, each made durable before the next:
//
//   1. the table's pending writes; the journal's head (it names the table as it stands);
//      the mark of a change under way in header byte 14;
//   2. whenever a block would write past what the last entry saved: the table's writes so
//      far, then a new entry (the other slot; the last one stays whole until it is done);
//      then the block's writes;
//   3. at the end: the table's writes, a last entry at (all, kept) saving nothing; the file
//      cut after the kept records with its end-of-file byte, and the header with the new
//      count and without the mark; then the journal is removed.
//
// To complete an interrupted pack (at the next exclusive open, or at pack): take the journal's
// last whole entry, write its saved bytes back to their places, and go on from its progress.
// Places up to `kept` were durable before the entry; places after `processed` hold their
// records as before or, where a later block wrote, the saved bytes put back. With no whole
// entry no record moved: the mark goes and the table is as before. A journal whose table has
// no mark is one whose pack ended: it is removed.
#include <cstring>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "maintenance/exclusive_use.h"
#include "maintenance/pack_journal.h"
#include "maintenance/production_index.h"
#include "maintenance/raw_text.h"
#include "table/format.h"
#include "table/shared_steps.h"

namespace dbf {
namespace {

// The records kept so far by the pack under way, which is also the new place of the record
// being kept. One count for the whole driver: only one pack runs at a time.
uint32_t packRunningCount = 0;

// The bytes one block of the pass reads and writes at once.
constexpr uint32_t kBlockBytes = 4u << 20;

bool tableFailure(DBFAREA* a, uint32_t subCode, uint32_t genCode) {
    dbfError.uiSubCode = subCode;
    dbfError.uiGenCode = genCode;
    dbfError.uiOsCode = zrtFileLastError();
    dbfError.lpszFile = tableFileName(a);
    return false;
}

// Writes the mark of a change under way (or takes it away) in header byte 14 and makes it
// durable.
bool writeMark(DBFAREA* a, uint8_t mark) {
    if (zrtFileWriteAt(a->hDbfFile, format::kHdrChangeUnderway, &mark, 1) != 1 ||
        zrtFileCommit(a->hDbfFile) != 0)
        return tableFailure(a, DBF_SUB_WRITE, DBF_GEN_WRITE);
    a->dbHeader[format::kHdrChangeUnderway] = mark;
    return true;
}

class PackPass {
  public:
    PackPass(DBFAREA* a, PackJournal& journal) : a_(a), journal_(journal) {}
    ~PackPass() { zrtFree(block_); }
    PackPass(const PackPass&) = delete;
    PackPass& operator=(const PackPass&) = delete;

    // Room for one block (and for what an entry saves); false when memory is refused.
    bool allocate(uint32_t records) {
        blockRecords_ = records;
        block_ = static_cast<uint8_t*>(zrtAlloc(size_t(records) * a_->uiRecordLen));
        return block_ != nullptr;
    }
    uint8_t* block() { return block_; }

    // Goes on from an interrupted pack's last entry, whose saved records are in the block.
    bool resume(PackProgress at, uint32_t savedRecords) {
        at_ = at;
        total_ = journal_.recordsBefore();
        if (savedRecords != 0 && !writeRecords(at.processed + 1, block_, savedRecords))
            return false;
        savedThrough_ = at.processed + savedRecords;
        return run(false) && finish();
    }

    // A pack from the first record; each record goes through the pack-record step of the
    // work area when `perRecord`, else the blocks move as they are.
    bool start(bool perRecord) {
        total_ = a_->ulRecCount;
        return run(perRecord) && finish();
    }

    // After the pass stopped before its first entry no record has moved: the mark and the
    // journal go, and the table is as before. False when that fails too, or when an entry
    // was written; the failure that stopped the pass stays the one reported.
    bool undoUnmoved() {
        if (journal_.hasEntries()) return false;
        const DBFERROR stopped = dbfError;
        const bool undone = (!markWritten_ || writeMark(a_, 0)) && journal_.remove();
        dbfError = stopped;
        return undone;
    }

  private:
    bool run(bool perRecord) {
        while (at_.processed < total_) {
            const uint32_t n = std::min(blockRecords_, total_ - at_.processed);
            if (!readRecords(at_.processed + 1, block_, n)) return false;
            const bool ok = perRecord ? passEach(n) : passBlock(n);
            if (!ok) return false;
            zrtProgress("pack", at_.processed, total_);
        }
        return true;
    }

    // The kept records of the block move together and go to their places in one write.
    bool passBlock(uint32_t n) {
        const uint32_t len = a_->uiRecordLen;
        uint32_t keep = 0, inPlace = 0;
        for (uint32_t t = 0; t < n; ++t) {
            if (block_[size_t(t) * len] == '*') continue;
            if (keep == t && at_.kept == at_.processed) ++inPlace;  // nothing dropped before it
            ++keep;
        }
        const PackProgress next{at_.processed + n, at_.kept + keep};
        if (keep > inPlace) {
            if (!mayWriteThrough(next.kept)) return false;
            uint8_t* out = block_;
            for (uint32_t t = 0; t < n; ++t) {
                const uint8_t* record = block_ + size_t(t) * len;
                if (*record == '*') continue;
                if (out != record) std::memmove(out, record, len);
                out += len;
            }
            const uint32_t first = at_.kept + inPlace + 1;
            if (!writeRecords(first, block_ + size_t(inPlace) * len, keep - inPlace)) return false;
        }
        at_ = next;
        return true;
    }

    // Each record of the block goes through the work area's pack-record step, which may be
    // another driver's: it may write any kept record at its new place.
    bool passEach(uint32_t n) {
        if (!mayWriteThrough(at_.kept + n)) return false;
        const uint32_t len = a_->uiRecordLen;
        for (uint32_t t = 0; t < n; ++t) {
            const uint32_t place = at_.processed + 1;
            _dbfGoto(baseArea(a_), int32_t(place));
            std::memcpy(a_->lpRecordBuf, block_ + size_t(t) * len, len);
            a_->fValidBuffer = 1;
            a_->fDeleted = a_->lpRecordBuf[0] == '*' ? 1 : 0;
            uint32_t keep = 0;
            if (callSlot<DBFM_PACKREC>(a_, SLOT_PACKREC, place, &keep) != 0) {
                failureReported_ = true;
                return false;
            }
            at_.processed = place;
            if (keep) ++at_.kept;
        }
        return true;
    }

    // Before the pass writes places up to `through`: when that reaches records the journal
    // has not saved, the writes so far are made durable and an entry saves the records of
    // places processed+1..through, which the block holds as they were.
    bool mayWriteThrough(uint32_t through) {
        if (through <= savedThrough_) return true;
        const uint32_t saved = through > at_.processed ? through - at_.processed : 0;
        if (!beginOnDisk() || !commitTable() || !journal_.write(at_, block_, saved)) return false;
        savedThrough_ = at_.processed + saved;
        return true;
    }

    // The journal and the mark, before the pass changes anything.
    bool beginOnDisk() {
        if (journal_.isOpen()) return true;
        if (!commitTable() || !journal_.create(blockRecords_)) return false;
        markWritten_ = true;
        return writeMark(a_, format::kChangeUnderway);
    }

    bool finish() {
        const uint32_t kept = at_.kept;
        if (kept == total_ && !journal_.isOpen()) {
            // Nothing moved, nothing dropped; a mark that is not this pack's goes all the same,
            // since a completed pack leaves the table consistent.
            return a_->dbHeader[format::kHdrChangeUnderway] == 0 || writeMark(a_, 0);
        }
        if (!beginOnDisk() || !commitTable() || !journal_.write(at_, nullptr, 0)) return false;
        a_->ulRecCount = kept;
        const uint64_t end = format::endOfRecords(a_);
        if (zrtFileWriteAt(a_->hDbfFile, end, &format::kEndOfFile, 1) != 1 ||
            zrtFileSetSize(a_->hDbfFile, end + 1) != 0)
            return tableFailure(a_, DBF_SUB_WRITE, DBF_GEN_WRITE);
        a_->dbHeader[format::kHdrChangeUnderway] = 0;
        if (callSlot<DBFM_AREA>(a_, SLOT_WRITEDBHEADER) != 0) {
            failureReported_ = true;
            return false;
        }
        if (!commitTable()) return false;
        return journal_.remove();
    }

    bool readRecords(uint32_t place, uint8_t* to, uint32_t n) {
        const uint32_t bytes = n * a_->uiRecordLen;
        if (zrtFileReadAt(a_->hDbfFile, recordPosition(a_, place), to, bytes) != bytes)
            return tableFailure(a_, DBF_SUB_READ_RECORD, DBF_GEN_READ);
        return true;
    }

    bool writeRecords(uint32_t place, const uint8_t* from, uint32_t n) {
        const uint32_t bytes = n * a_->uiRecordLen;
        if (zrtFileWriteAt(a_->hDbfFile, recordPosition(a_, place), from, bytes) != bytes)
            return tableFailure(a_, DBF_SUB_WRITE, DBF_GEN_WRITE);
        return true;
    }

    // The pass's writes (and the pages the pack-record step left in the cache) on the disk.
    bool commitTable() {
        return zrtFileCommit(a_->hDbfFile) == 0 || tableFailure(a_, DBF_SUB_WRITE, DBF_GEN_WRITE);
    }

  public:
    // A failure that a step inside the pass reported already.
    bool failureReported_ = false;

  private:
    DBFAREA* a_;
    PackJournal& journal_;
    uint8_t* block_ = nullptr;
    uint32_t blockRecords_ = 0;
    uint32_t total_ = 0;
    PackProgress at_;
    uint32_t savedThrough_ = 0;  // places after this hold records the journal has not saved
    bool markWritten_ = false;   // the mark may stand on the disk
};

uint32_t recordsPerBlock(const DBFAREA* a) {
    return std::max<uint32_t>(1, kBlockBytes / a->uiRecordLen);
}

// Reports a pass that stopped; the table is left for the next exclusive open to complete.
int32_t reportStopped(DBFAREA* a, const PackPass& pass, const char* what) {
    if (pass.failureReported_) return -1;
    const int32_t answer = reportWithText(a, what);
    return answer != 0 ? answer : -1;
}

}  // namespace

int32_t completeInterruptedPack(DBFAREA* a) {
    const bool marked = a->dbHeader[format::kHdrChangeUnderway] == format::kChangeUnderway;
    const bool writable = !a->fShared && !a->fReadOnly;
    if (!marked && !writable) return 0;
    PackJournal journal(a);
    const PackJournal::Found found = journal.open(writable);
    if (!marked) {
        // A journal of a pack that ended (only its removal did not reach the disk), or of one
        // stopped while the journal was being made, before it set the mark.
        if (found == PackJournal::Found::ThisTable || found == PackJournal::Found::OtherTable ||
            found == PackJournal::Found::Unmade)
            journal.remove();
        return 0;
    }
    // A journal that cannot be read may hold records the pack moved: the table stays closed
    // until it can be read, so that nobody works on a table a later completion would undo.
    if (found == PackJournal::Found::ReadFailed) {
        const int32_t answer =
            reportWithText(a, "a pack of the table was interrupted and its journal cannot be read");
        return answer != 0 ? answer : -1;
    }
    if (found != PackJournal::Found::ThisTable) return 0;  // the mark is not the pack's
    if (!writable) {
        dbfError.uiSubCode = DBF_SUB_OPEN_TABLE;
        dbfError.uiGenCode = DBF_GEN_OPEN;
        dbfError.lpszFile = tableFileName(a);
        const int32_t answer = reportWithText(
            a, "a pack of the table was interrupted; opening it for exclusive use completes it");
        return answer != 0 ? answer : -1;
    }
    PackPass pass(a, journal);
    if (!pass.allocate(journal.slotRecords())) return reportMemoryFailure(a, "_dbfOpen");
    PackProgress at;
    uint32_t saved = 0;
    const PackJournal::Latest latest = journal.latest(&at, &saved, pass.block());
    // The journal and the mark stay for the next open.
    if (latest == PackJournal::Latest::ReadFailed)
        return reportStopped(a, pass, "an interrupted pack cannot be completed");
    if (latest == PackJournal::Latest::NoneWhole) {
        // No entry is whole: no record has moved.
        if (!writeMark(a, 0) || !journal.remove())
            return reportStopped(a, pass, "an interrupted pack cannot be undone");
        return 0;
    }
    if (!pass.resume(at, saved))
        return reportStopped(a, pass, "an interrupted pack cannot be completed");
    return 0;
}

}  // namespace dbf

using namespace dbf;

extern "C" int32_t _dbfPack(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    if (int32_t refused = refuseSharedOrReadOnly(a)) return refused;
    // The pass reads and writes the file directly, from a table whose count and records are
    // on the disk: the buffer, the cache's pages and the header go to the file first.
    if (callSlot<DBFM_AREA>(a, SLOT_FLUSH) != 0 || zrtCacheFlush(a->hDbfFile, 0) != 0) return -1;
    if (int32_t failed = completeInterruptedPack(a)) return failed;
    warnIndexNotKept(a, IndexChange::Pack);
    a->fUpdateHeader = 1;
    int32_t result = 0;
    {
        RawRecordText raw(a);
        PackJournal journal(a);
        PackPass pass(a, journal);
        // Another driver's pack-record step sees every record, one at a time.
        const bool perRecord =
            a->wa.lpMethods[SLOT_PACKREC] != reinterpret_cast<DBFMETHOD>(_dbfPackRec);
        if (!pass.allocate(recordsPerBlock(a))) {
            result = reportMemoryFailure(a, "_dbfPack");
        } else if (pass.start(perRecord)) {
            a->fUpdateHeader = 1;
        } else if (pass.undoUnmoved()) {
            result = reportStopped(a, pass, "the pack stopped before any record moved");
        } else {
            result = reportStopped(a, pass,
                                   "the pack stopped; the next exclusive open of the table "
                                   "completes it");
            // This work area no longer knows where the records stand: it changes nothing more.
            a->fUpdateHeader = 0;
            a->fReadOnly = 1;
        }
    }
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
