// Physical sort: the records of the source work area within a scope are handed in batches to
// the host's sort engine, which gives them back in key order to _dbfPlaceRec; that places each
// one in the source's record buffer and appends it to the target through the transfer.
#include <cstring>
#include <optional>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "maintenance/production_index.h"
#include "maintenance/raw_text.h"
#include "table/format.h"
#include "table/shared_steps.h"
#include "values/other_kinds.h"

namespace dbf {
namespace {

constexpr uint32_t kSortSetUp = 31;
constexpr uint32_t kSortOutput = 63;
// Records between two reports of the sort's progress.
constexpr uint32_t kProgressStep = 4096;

// The records the output pass has placed of those it places. One for the whole driver: only
// one sort runs at a time.
struct Placing {
    uint64_t placed = 0, total = 0;
} placing;

// The batch being filled: records copied into it, its capacity and where the next record
// goes. One for the whole driver: only one sort runs at a time.
struct SortBatchState {
    uint32_t count;
    uint32_t capacity;
    uint8_t* next;
};
SortBatchState sortBatch;

bool conditionCounts(const DBFVALUE& v) {
    return v.uiType == DBF_T_CONDITION || v.uiType == DBF_T_OBJECT;
}

// The code page of the text in the record buffer: the ANSI code page when loads convert the
// table's OEM text, else the table's own.
uint32_t bufferCodePage(const DBFAREA* a) {
    if (convertsText(a)) return zrtSettingGet(ZRT_SET_WINCP);
    const uint32_t own = format::codePageOfLanguageByte(a->dbHeader[format::kHdrLanguage]);
    if (own != 0) return own;
    return zrtSettingGet(a->fAnsi ? ZRT_SET_WINCP : ZRT_SET_DOSCP);
}

// A record of the source reaches the target with copies of its memo texts and objects, in the
// target's own stores: a whole-record copy would hand on block and object numbers that point
// into the source's files.
class OwnStoresForTarget {
  public:
    OwnStoresForTarget(const DBFAREA* a, DBFSORTINFO* r) : r_(r), saved_(r->trans.uiTransFlags) {
        if (a->fMemo || a->fObjectFields) r->trans.uiTransFlags &= ~DBF_TRANS_WHOLE;
    }
    ~OwnStoresForTarget() { r_->trans.uiTransFlags = saved_; }
    OwnStoresForTarget(const OwnStoresForTarget&) = delete;
    OwnStoresForTarget& operator=(const OwnStoresForTarget&) = delete;

  private:
    DBFSORTINFO* r_;
    uint32_t saved_;
};

// Between two OEM tables of the same code page the records can go as the file's own bytes,
// which the round trip through the ANSI code page does not always give back. Conditions read
// the ANSI text, so a sort with conditions keeps the conversion.
bool copiesRawText(AREA* lpa, const DBFSORTINFO* r) {
    const DBFAREA* a = dbfArea(lpa);
    AREA* target = r->trans.lpaTarget;
    // The target must keep its records as this driver does, in its own record buffer.
    if (a->fAnsi || !target ||
        reinterpret_cast<WORKAREA*>(target)->lpMethods[SLOT_PUTREC] !=
            reinterpret_cast<DBFMETHOD>(_dbfPutRec))
        return false;
    const DBFAREA* t = dbfArea(target);
    return !t->fAnsi && t->dbHeader[format::kHdrLanguage] == a->dbHeader[format::kHdrLanguage] &&
           !conditionCounts(r->trans.scope.valFor) && !conditionCounts(r->trans.scope.valWhile);
}

// A buffer that holds the file's bytes, not the text that values are read from.
void readAgainAtNextUse(DBFAREA* a) {
    if (a->fPositioned && !a->fHotBuffer) a->fValidBuffer = 0;
}

// Keys are compared as their bytes (numbers as their text): the binary kinds of other layouts
// have neither order, so a sort on one is refused instead of giving a wrong order.
int32_t refuseBinaryKeys(DBFAREA* a, const DBFSORTINFO* r) {
    const AREA* lpa = baseArea(a);
    for (uint32_t k = 0; k < r->uiKeyCount; ++k) {
        const uint32_t i = r->lpSortKeys[k].uiField;
        if (i >= lpa->uiFieldCount || !isOtherKind(lpa->lpFields[i])) continue;
        dbfError.uiSubCode = DBF_SUB_DATA_TYPE;
        dbfError.uiGenCode = DBF_GEN_DATA_TYPE;
        if (a->lpFileName) dbfError.lpszFile = zrtStrText(a->lpFileName);
        const std::string text = std::string("a sort key on a field of type ") +
                                 lpa->lpFields[i].cType + " (binary) is not supported";
        const int32_t answer = reportWithText(a, text.c_str());
        return answer != 0 ? answer : -1;
    }
    return 0;
}

class Sort {
  public:
    Sort(DBFAREA* a, DBFSORTINFO* r) : a_(a), lpa_(baseArea(a)), r_(r), scope_(r->trans.scope) {}

    int32_t run() {
        if (zrtSortInit(&ctx_, a_->ulRecCount, a_->uiRecordLen, r_->uiKeyCount, kSortSetUp) != 0)
            return fail(DBF_SUB_SORT_START, false);
        engineUp_ = true;
        // The engine took the key count: the keys are there to look at.
        if (const int32_t refused = refuseBinaryKeys(a_, r_)) {
            zrtSortEnd(&ctx_);
            engineUp_ = false;
            return refused;
        }
        zrtSortCodePage(&ctx_, bufferCodePage(a_));
        defineKeys();
        if (!startBatch()) return failStart();
        const int32_t gathered = gather();
        if (gathered != 0) return gathered;
        if (sortBatch.count > 0 && !takeBatch()) return fail(DBF_SUB_SORT_BATCH, true);
        r_->trans.lpaSource = lpa_;
        if (taken_ > 0) {
            dbfLastReport = LastReport{};
            placing = Placing{0, taken_};
            const bool placed = zrtSortOutput(&ctx_, kSortOutput, _dbfPlaceRec, r_) == 0;
            leaveBufferToCursor();
            if (!placed) return failToPlace();
        }
        engineUp_ = false;
        if (zrtSortEnd(&ctx_) != 0) return fail(DBF_SUB_SORT_FINISH, false);
        return 0;
    }

  private:
    void defineKeys() {
        for (uint32_t k = 0; k < r_->uiKeyCount; ++k) {
            const DBFSORTKEY& key = r_->lpSortKeys[k];
            if (key.uiField >= lpa_->uiFieldCount) continue;  // no such field: no key
            const DBFFIELD& field = lpa_->lpFields[key.uiField];
            uint32_t flags = key.uiFlags;
            if (field.uiTypeCode == DBF_T_NUMBER) flags |= DBF_SORT_NUMERIC;
            zrtSortKey(&ctx_, k, a_->lpulFieldOffset[key.uiField], field.uiLen, flags);
        }
    }

    bool startBatch() {
        if (zrtSortBatchStart(&ctx_) != 0 || !ctx_.lpBatch || ctx_.lpBatch->uiCapacity == 0 ||
            !ctx_.lpBatch->lpBuffer)
            return false;
        sortBatch = SortBatchState{0, ctx_.lpBatch->uiCapacity, ctx_.lpBatch->lpBuffer};
        return true;
    }

    bool takeBatch() {
        ctx_.lpBatch->uiCount = sortBatch.count;
        return zrtSortBatchTake(&ctx_) == 0;
    }

    bool evaluate(DBFVALUE* condition, int32_t* result) {
        *result = callSlot<DBFM_VALUE>(a_, SLOT_EVALUATE, condition);
        return lpa_->valResult.ulValue != 0;
    }

    // Copies the records of the scope that meet the condition into batches; 0, or the answer
    // of a reported failure.
    int32_t gather() {
        const bool whileCounts = conditionCounts(scope_.valWhile);
        const bool forCounts = conditionCounts(scope_.valFor);
        int32_t stop = 0;
        bool counted = false;
        uint32_t left = 0;
        if (scope_.valRecord.uiType != DBF_T_NIL) {
            stop = callSlot<DBFM_ULONG>(a_, SLOT_GOTO, uint32_t(scope_.valRecord.ulValue));
            counted = true;
            left = 1;
        } else if (scope_.lNext != 0) {
            counted = true;
            left = scope_.lNext < 1 ? 0 : uint32_t(scope_.lNext);
        } else if (scope_.valWhile.uiType == DBF_T_NIL && !scope_.fRest) {
            stop = callSlot<DBFM_AREA>(a_, SLOT_GOTOP);
        }
        uint32_t visited = 0;
        while (stop == 0 && !lpa_->fEof && (!counted || left > 0)) {
            if (++visited % kProgressStep == 0) zrtProgress("sort", visited, a_->ulRecCount);
            int32_t ignored;
            const bool goesOn = !whileCounts || evaluate(&scope_.valWhile, &ignored);
            bool take = goesOn;
            if (take && forCounts) take = evaluate(&scope_.valFor, &stop) && stop == 0;
            if (take) {
                const int32_t copied = copyRecord();
                if (copied != 0) return copied;
            }
            if (counted && --left == 0) break;
            if (stop != 0 || !goesOn) break;
            stop = callSlot<DBFM_LONG>(a_, SLOT_SKIP, 1);
        }
        return 0;
    }

    int32_t copyRecord() {
        if (sortBatch.count == sortBatch.capacity) {
            if (!takeBatch()) return fail(DBF_SUB_SORT_BATCH, true);
            if (!startBatch()) return failStart();
        }
        if (!a_->fValidBuffer && loadRecord(a_) != 0) return fail(DBF_SUB_SORT_READ, true);
        std::memcpy(sortBatch.next, a_->lpRecordBuf, a_->uiRecordLen);
        sortBatch.next += a_->uiRecordLen;
        ++sortBatch.count;
        ++taken_;
        return 0;
    }

    // The buffer staged the sorted records; it describes the cursor's record again.
    void leaveBufferToCursor() {
        if (a_->fPositioned) {
            a_->fValidBuffer = 0;
            return;
        }
        zrtFill(a_->lpRecordBuf, 0x20, a_->uiRecordLen);
        a_->fDeleted = 0;
        a_->fValidBuffer = 1;
    }

    // Ends the engine (its memory and temporary files go) unless it failed to end, then
    // reports the failure with the sort's own codes.
    int32_t fail(uint32_t subCode, bool endEngine) {
        if (endEngine && engineUp_) zrtSortEnd(&ctx_);
        engineUp_ = false;
        dbfError.uiSubCode = subCode;
        dbfError.uiGenCode = DBF_GEN_SORT;
        if (a_->lpFileName) dbfError.lpszFile = zrtStrText(a_->lpFileName);
        return reportWithText(a_, "_dbfSort");
    }

    // A record that could not be placed: the failure was reported on the target, whose file
    // and system error the sort's own report names.
    int32_t failToPlace() {
        const LastReport placing = dbfLastReport;
        if (!placing.made || placing.file.empty()) return fail(DBF_SUB_SORT_PLACE, true);
        if (engineUp_) zrtSortEnd(&ctx_);
        engineUp_ = false;
        dbfError.uiSubCode = DBF_SUB_SORT_PLACE;
        dbfError.uiGenCode = DBF_GEN_SORT;
        dbfError.uiOsCode = placing.osCode;
        dbfError.lpszFile = placing.file.c_str();
        return reportWithText(a_, "_dbfSort");
    }

    // An engine that cannot start a batch has said nothing the sort could add to.
    int32_t failStart() {
        zrtSortEnd(&ctx_);
        engineUp_ = false;
        return dbfReport(a_);
    }

    DBFAREA* a_;
    AREA* lpa_;
    DBFSORTINFO* r_;
    DBFSCOPE& scope_;
    DBFSORTCTX ctx_{};
    bool engineUp_ = false;
    uint64_t taken_ = 0;
};

}  // namespace
}  // namespace dbf

using namespace dbf;

extern "C" int32_t _dbfSort(AREA* lpa, DBFSORTINFO* lpInfo) {
    DBFAREA* a = dbfArea(lpa);
    warnIndexNotKept(a, IndexChange::Sort);
    DBFAREA* target = dbfArea(lpInfo->trans.lpaTarget);
    OwnStoresForTarget ownStores(a, lpInfo);
    std::optional<RawRecordText> raw;
    if (copiesRawText(lpa, lpInfo)) {
        // Changes waiting in the buffers are written as text first.
        if (callSlot<DBFM_AREA>(a, SLOT_GOCOLD) != 0) return -1;
        if (callSlot<DBFM_AREA>(target, SLOT_GOCOLD) != 0) return -1;
        readAgainAtNextUse(a);
        raw.emplace(a);
    }
    int32_t result = Sort(a, lpInfo).run();
    if (raw) {
        // The record appended last reaches the file before the conversion is back.
        if (callSlot<DBFM_AREA>(target, SLOT_GOCOLD) != 0 && result == 0) result = -1;
        readAgainAtNextUse(a);
        readAgainAtNextUse(target);
    }
    return result;
}

extern "C" int32_t _dbfPlaceRec(DBFSORTINFO* lpRequest, const uint8_t* lpRecord) {
    if (++placing.placed % kProgressStep == 0)
        zrtProgress("sort: writing", placing.placed, placing.total);
    DBFAREA* a = dbfArea(lpRequest->trans.lpaSource);
    std::memcpy(a->lpRecordBuf, lpRecord, a->uiRecordLen);
    a->fValidBuffer = 1;
    a->fDeleted = lpRecord[0] == '*' ? 1 : 0;
    return callSlot<DBFM_TRANS>(a, SLOT_TRANSREC, &lpRequest->trans);
}
