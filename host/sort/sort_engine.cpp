// The host's sort engine behind the zrtSort* services: batches of records are sorted in
// memory by their encoded keys; when more than one batch is needed each sorted batch becomes a
// run in a temporary file, and the runs are merged (in several passes when there are many)
// for the output pass.
#include "host/sort/sort_engine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "host/cache/frame_pool.h"
#include "host/sort/merge.h"
#include "host/sort/run_file.h"
#include "host/sort/sort_keys.h"

namespace zrt::sort {

namespace {

constexpr uint64_t kDefaultBudgetKiB = 65536;
constexpr size_t kFanIn = 64;  // runs merged at once
constexpr size_t kMinIoBytes = 64 * 1024;
constexpr size_t kMaxIoBytes = 4 * 1024 * 1024;
constexpr uint32_t kMaxKeys = 4096;

ZRTSORTOBSERVER observer = nullptr;
void* observerCargo = nullptr;
uint32_t capacityLimit = 0;
ZRTSORTSTATS lastStats{};

void notify(uint32_t event, uint32_t count = 0, uint32_t capacity = 0, uint32_t key = 0,
            uint32_t offset = 0, uint32_t len = 0, uint32_t flags = 0) {
    if (!observer) return;
    const ZRTSORTEVENT ev{event, key, offset, len, flags, count, capacity};
    observer(observerCargo, &ev);
}

// A record of the current batch in sort order: one word of its encoded key, then its place
// in the batch (which also keeps equal keys in their order of arrival).
struct Entry {
    uint64_t word;
    uint32_t index;
};

// A stretch this long is ordered by its words' bytes, not by comparisons.
constexpr size_t kRadixLeast = 4096;

// Orders entries that stand in the order of their places by their words, keeping that order
// among equal words: one stable pass for each byte of the word, from the last, through the
// scratch space (as many entries); a byte that all words share takes no pass.
void orderByBytes(std::span<Entry> entries, Entry* scratch) {
    std::array<std::array<uint32_t, 256>, kWordSize> counts{};
    for (const Entry& e : entries)
        for (uint32_t b = 0; b < kWordSize; ++b) ++counts[b][(e.word >> (8 * b)) & 0xFF];
    Entry* from = entries.data();
    Entry* to = scratch;
    for (uint32_t b = 0; b < kWordSize; ++b) {
        std::array<uint32_t, 256>& count = counts[b];
        if (count[(from[0].word >> (8 * b)) & 0xFF] == entries.size()) continue;
        uint32_t start = 0;
        for (uint32_t& c : count) start += std::exchange(c, start);
        for (size_t i = 0; i < entries.size(); ++i)
            to[count[(from[i].word >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != entries.data()) std::copy_n(from, entries.size(), entries.data());
}

// Orders the entries by their keys' words from `word` on, then by place, word by word: the
// entries are sorted by the word they hold, and each stretch that shares it takes the next
// word and is sorted by that in turn. A comparison then reads only the entries, never the
// keys, which a batch holds far apart in memory; and a stretch that the next word leaves in
// order (all its records of one city, say) is only checked. The entries stand in the order
// of their places: so does each stretch of equal words once they are sorted.
void orderByWords(std::span<Entry> entries, Entry* scratch, const uint8_t* keys, uint32_t width,
                  uint32_t word) {
    auto before = [](const Entry& a, const Entry& b) {
        return a.word != b.word ? a.word < b.word : a.index < b.index;
    };
    if (!std::is_sorted(entries.begin(), entries.end(), before)) {
        if (entries.size() >= kRadixLeast)
            orderByBytes(entries, scratch);
        else
            std::sort(entries.begin(), entries.end(), before);
    }
    if (word + 1 >= width / kWordSize) return;
    for (size_t first = 0; first < entries.size();) {
        size_t last = first + 1;
        while (last < entries.size() && entries[last].word == entries[first].word) ++last;
        if (last - first > 1) {
            const std::span<Entry> same = entries.subspan(first, last - first);
            for (Entry& e : same) e.word = keyWord(keys + size_t(e.index) * width, word + 1);
            orderByWords(same, scratch, keys, width, word + 1);
        }
        first = last;
    }
}

class Engine {
  public:
    Engine(uint32_t recCountHint, uint32_t recordLen, uint32_t keyCount)
        : recCountHint_(recCountHint), recordLen_(recordLen), keys_(keyCount) {
        uint64_t kib = zrtSettingGet(ZRT_SET_SORTMEMORY);
        budget_ = (kib ? kib : kDefaultBudgetKiB) * 1024;
        ioBytes_ = std::clamp<size_t>(size_t(budget_ / (kFanIn + 1)), kMinIoBytes, kMaxIoBytes);
        framePool().sortStarted();
    }
    ~Engine() { framePool().sortEnded(); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    DBFSORTBATCH* batch() { return &batch_; }
    KeyEncoder& keys() { return keys_; }
    uint32_t recordLen() const { return recordLen_; }
    const ZRTSORTSTATS& stats() const { return stats_; }

    bool startBatch() {
        if (outputDone_) return false;
        if (pending_ && !spillPending()) return false;
        if (!records_) allocateBatch();
        batch_ = DBFSORTBATCH{capacity_, 0, records_.get()};
        batchOpen_ = true;
        notify(ZRT_SORT_EV_START, 0, capacity_);
        return true;
    }

    bool takeBatch() {
        if (!batchOpen_ || batch_.uiCount > capacity_) return false;
        batchOpen_ = false;
        const uint32_t count = batch_.uiCount;
        notify(ZRT_SORT_EV_TAKE, count, capacity_);
        sortBatch(count);
        stats_.ulRecords += count;
        ++stats_.uiBatches;
        // A full batch is followed by another one (the caller hands a batch over only when a
        // further record needs room), so it goes to disk at once; a refusal is reported here.
        return count < capacity_ || spillPending();
    }

    int32_t output(DBFPLACEREC place, DBFSORTINFO* request) {
        if (outputDone_ || batchOpen_) return -1;
        outputDone_ = true;
        notify(ZRT_SORT_EV_OUTPUT, uint32_t(stats_.ulRecords));
        if (runs_.empty()) {
            if (!pending_) return 0;
            for (size_t i = 0; i < pendingCount_; ++i)
                if (const int32_t answer = place(request, recordAt(order_[i].index))) return answer;
            return 0;
        }
        if (pending_ && !spillPending()) return -1;
        releaseBatch();
        if (!reduceRuns()) return -1;
        return mergeRuns(*file_, runs_, recordLen_, keys_, ioBytes_,
                         [&](const uint8_t* record) { return place(request, record); });
    }

  private:
    const uint8_t* recordAt(uint32_t index) const {
        return records_.get() + size_t(index) * recordLen_;
    }

    void allocateBatch() {
        width_ = keys_.width();
        // The record, its key, its entry and the entry's room in the scratch space.
        const uint64_t perRecord = uint64_t(recordLen_) + width_ + 2 * sizeof(Entry);
        uint64_t capacity = std::max<uint64_t>(1, budget_ / perRecord);
        // A table smaller than the budget needs no bigger batch than its records.
        if (capacity > uint64_t(recCountHint_)) capacity = uint64_t(recCountHint_) + 1;
        if (capacityLimit && capacity > capacityLimit) capacity = capacityLimit;
        capacity_ = uint32_t(std::min<uint64_t>(capacity, 0x7FFFFFFF));
        // Left unset: a batch only reads back what was put in it, and setting the whole budget
        // first would cost a pass over all of it.
        records_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity_) * recordLen_);
        encoded_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity_) * width_);
        order_ = std::make_unique_for_overwrite<Entry[]>(capacity_);
        scratch_ = std::make_unique_for_overwrite<Entry[]>(capacity_);
    }

    void releaseBatch() {
        records_.reset();
        encoded_.reset();
        order_.reset();
        scratch_.reset();
    }

    void sortBatch(uint32_t count) {
        const uint32_t w = width_, words = w / kWordSize;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* key = encoded_.get() + size_t(i) * w;
            keys_.encode(recordAt(i), key);
            order_[i] = Entry{words != 0 ? keyWord(key, 0) : 0, i};
        }
        if (words != 0) orderByWords({order_.get(), count}, scratch_.get(), encoded_.get(), w, 0);
        pending_ = true;
        pendingCount_ = count;
    }

    // Writes the sorted batch as a new run.
    bool spillPending() {
        pending_ = false;
        if (!file_) {
            file_ = std::make_unique<RunFile>();
            if (!file_->create()) return false;
        }
        const uint64_t before = file_->size();
        RunWriter writer(*file_, recordLen_, ioBytes_);
        writer.beginRun();
        for (size_t i = 0; i < pendingCount_; ++i)
            if (!writer.put(recordAt(order_[i].index))) return false;
        Run run;
        if (!writer.endRun(run)) return false;
        runs_.push_back(run);
        ++stats_.uiRuns;
        stats_.ulSpilledBytes += file_->size() - before;
        return true;
    }

    // Merges groups of runs into longer runs of a new file until one merge can take them all.
    bool reduceRuns() {
        while (runs_.size() > kFanIn) {
            auto next = std::make_unique<RunFile>();
            if (!next->create()) return false;
            RunWriter writer(*next, recordLen_, ioBytes_);
            std::vector<Run> merged;
            for (size_t first = 0; first < runs_.size(); first += kFanIn) {
                const size_t last = std::min(runs_.size(), first + kFanIn);
                const std::vector<Run> group(runs_.begin() + first, runs_.begin() + last);
                writer.beginRun();
                const int32_t rc =
                    mergeRuns(*file_, group, recordLen_, keys_, ioBytes_,
                              [&](const uint8_t* r) { return writer.put(r) ? 0 : -1; });
                Run run;
                if (!writer.endRun(run) || rc != 0) return false;
                merged.push_back(run);
            }
            stats_.ulSpilledBytes += next->size();
            ++stats_.uiMergePasses;
            file_ = std::move(next);
            runs_ = std::move(merged);
        }
        return true;
    }

    uint32_t recCountHint_;
    uint32_t recordLen_;
    KeyEncoder keys_;
    uint64_t budget_;
    size_t ioBytes_;
    uint32_t width_ = 0;
    uint32_t capacity_ = 0;
    DBFSORTBATCH batch_{};
    std::unique_ptr<uint8_t[]> records_;
    std::unique_ptr<uint8_t[]> encoded_;
    std::unique_ptr<Entry[]> order_;
    std::unique_ptr<Entry[]> scratch_;  // room for orderByBytes
    bool batchOpen_ = false;
    bool pending_ = false;
    size_t pendingCount_ = 0;
    bool outputDone_ = false;
    std::unique_ptr<RunFile> file_;
    std::vector<Run> runs_;
    ZRTSORTSTATS stats_{};
};

Engine* engineOf(DBFSORTCTX* ctx) {
    return ctx ? static_cast<Engine*>(ctx->lpEngine) : nullptr;
}

// Runs one step of an engine; a refused allocation is a failure, never an exception that
// crosses into the driver.
template <class F>
int32_t guarded(DBFSORTCTX* ctx, F step) {
    Engine* engine = engineOf(ctx);
    if (!engine) return -1;
    try {
        return step(*engine);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

}  // namespace

}  // namespace zrt::sort

using zrt::sort::Engine;

extern "C" {

int32_t zrtSortInit(DBFSORTCTX* lpCtx, uint32_t ulRecCount, uint32_t uiRecordLen,
                    uint32_t uiKeyCount, uint32_t /*uiOptions*/) {
    if (!lpCtx) return -1;
    lpCtx->lpEngine = nullptr;
    lpCtx->lpBatch = nullptr;
    if (uiRecordLen == 0 || uiKeyCount > zrt::sort::kMaxKeys) return -1;
    Engine* engine = new (std::nothrow) Engine(ulRecCount, uiRecordLen, uiKeyCount);
    if (!engine) return -1;
    lpCtx->lpEngine = engine;
    lpCtx->lpBatch = engine->batch();
    zrt::sort::notify(ZRT_SORT_EV_INIT, ulRecCount, 0, uiKeyCount, 0, uiRecordLen);
    return 0;
}

int32_t zrtSortKey(DBFSORTCTX* lpCtx, uint32_t uiKey, uint32_t uiOffset, uint32_t uiLen,
                   uint32_t uiFlags) {
    return zrt::sort::guarded(lpCtx, [&](Engine& e) {
        zrt::sort::notify(ZRT_SORT_EV_KEY, 0, 0, uiKey, uiOffset, uiLen, uiFlags);
        return e.keys().define(uiKey, uiOffset, uiLen, uiFlags, e.recordLen()) ? 0 : -1;
    });
}

int32_t zrtSortCodePage(DBFSORTCTX* lpCtx, uint32_t uiCodePage) {
    return zrt::sort::guarded(lpCtx,
                              [&](Engine& e) { return e.keys().setCodePage(uiCodePage) ? 0 : 1; });
}

int32_t zrtSortBatchStart(DBFSORTCTX* lpCtx) {
    return zrt::sort::guarded(lpCtx, [](Engine& e) { return e.startBatch() ? 0 : -1; });
}

int32_t zrtSortBatchTake(DBFSORTCTX* lpCtx) {
    return zrt::sort::guarded(lpCtx, [](Engine& e) { return e.takeBatch() ? 0 : -1; });
}

int32_t zrtSortOutput(DBFSORTCTX* lpCtx, uint32_t /*uiOptions*/, DBFPLACEREC lpfnPlace,
                      DBFSORTINFO* lpRequest) {
    if (!lpfnPlace) return -1;
    return zrt::sort::guarded(lpCtx, [&](Engine& e) { return e.output(lpfnPlace, lpRequest); });
}

int32_t zrtSortEnd(DBFSORTCTX* lpCtx) {
    Engine* engine = zrt::sort::engineOf(lpCtx);
    if (!engine) return -1;
    zrt::sort::lastStats = engine->stats();
    delete engine;  // closes the temporary files, which takes them off the disk
    lpCtx->lpEngine = nullptr;
    lpCtx->lpBatch = nullptr;
    zrt::sort::notify(ZRT_SORT_EV_END);
    return 0;
}

void zrtSortSetObserver(ZRTSORTOBSERVER lpfnObserver, void* lpCargo) {
    zrt::sort::observer = lpfnObserver;
    zrt::sort::observerCargo = lpCargo;
}

void zrtSortSetCapacityLimit(uint32_t uiCapacity) {
    zrt::sort::capacityLimit = uiCapacity;
}

void zrtSortLastStats(ZRTSORTSTATS* lpStats) {
    if (lpStats) *lpStats = zrt::sort::lastStats;
}

}  // extern "C"
