/*
 * Merges sorted runs of one file into a single ordered stream, using a binary heap of cursors with
 * the smallest current record on top. Each cursor reads its run block by block and keeps the
 * encoded key of its current record, so comparisons need no file access or encoding. The main loop
 * hands the top record to the sink, advances that cursor and sifts it down to its new place.
 */
#include "host/sort/merge.h"

#include <algorithm>
#include <cstring>

namespace zrt::sort {

namespace {

// The reading end of one run: its next record and that record's encoded key.
class RunCursor {
  public:
    // The buffer never exceeds the run: 10 records get room for 10 even if 1000 are allowed. An
    // empty run still gets room for one.
    RunCursor(const RunFile& file, const Run& run, uint32_t recordLen, size_t bufferRecords,
              uint32_t keyWidth, uint32_t order)
        : file_(file),
          next_(run.offset),
          left_(run.count),
          recordLen_(recordLen),
          buffer_(size_t(std::min<uint64_t>(bufferRecords, std::max<uint64_t>(run.count, 1))) *
                  recordLen),
          key_(keyWidth),
          order_(order) {}

    // Moves to the next record; false when the file cannot be read.
    bool advance(const KeyEncoder& keys) {
        // A refill overwrites the buffer, so a pointer from record() is good only until the next
        // advance. The end of the run is no failure: it returns true with a null record.
        if (pos_ == have_) {
            if (left_ == 0) {
                record_ = nullptr;
                return true;
            }
            // The last block may be shorter: 10 records through a buffer of 4 are read as 4, 4 and
            // 2.
            const size_t n = size_t(std::min<uint64_t>(left_, buffer_.size() / recordLen_));
            if (!file_.readAt(next_, buffer_.data(), n * recordLen_)) return false;
            next_ += uint64_t(n) * recordLen_;
            left_ -= n;
            have_ = n;
            pos_ = 0;
        }
        record_ = buffer_.data() + pos_ * recordLen_;
        ++pos_;
        keys.encode(record_, key_.data());
        return true;
    }

    const uint8_t* record() const { return record_; }

    bool before(const RunCursor& other) const {
        const int c =
            compareKeys(key_.data(), other.key_.data(), 0, uint32_t(key_.size() / kWordSize));
        return c < 0 || (c == 0 && order_ < other.order_);
    }

  private:
    const RunFile& file_;
    uint64_t next_;
    uint64_t left_;
    uint32_t recordLen_;
    std::vector<uint8_t> buffer_;
    size_t have_ = 0;
    size_t pos_ = 0;
    std::vector<uint8_t> key_;
    uint32_t order_;
    const uint8_t* record_ = nullptr;
};

// Restores the heap order below position i (the smallest cursor at the top).
void siftDown(std::vector<RunCursor*>& heap, size_t i) {
    const size_t n = heap.size();
    for (;;) {
        size_t least = i;
        const size_t l = 2 * i + 1, r = l + 1;
        if (l < n && heap[l]->before(*heap[least])) least = l;
        if (r < n && heap[r]->before(*heap[least])) least = r;
        if (least == i) return;
        std::swap(heap[i], heap[least]);
        i = least;
    }
}

}  // namespace

int32_t mergeRuns(const RunFile& file, const std::vector<Run>& runs, uint32_t recordLen,
                  const KeyEncoder& keys, size_t bufferBytes, const RecordSink& sink) {
    const size_t bufferRecords = std::max<size_t>(1, bufferBytes / recordLen);
    std::vector<RunCursor> cursors;
    // The heap points into this vector, so it must not reallocate while cursors are added.
    cursors.reserve(runs.size());
    std::vector<RunCursor*> heap;
    for (size_t i = 0; i < runs.size(); ++i) {
        cursors.emplace_back(file, runs[i], recordLen, bufferRecords, keys.width(), uint32_t(i));
        if (!cursors.back().advance(keys)) return -1;
        // An empty run has no record to compare and stays out of the heap.
        if (cursors.back().record()) heap.push_back(&cursors.back());
    }
    // Starts at the last parent, since leaves are already heaps: with 5 cursors it sifts positions
    // 1 and 0.
    for (size_t i = heap.size() / 2; i-- > 0;) siftDown(heap, i);
    while (!heap.empty()) {
        RunCursor* top = heap.front();
        if (const int32_t answer = sink(top->record())) return answer;
        if (!top->advance(keys)) return -1;
        if (!top->record()) {
            // The last cursor fills the gap at the top. If it was the only one, the heap is now
            // empty and siftDown returns at once.
            heap.front() = heap.back();
            heap.pop_back();
        }
        siftDown(heap, 0);
    }
    return 0;
}

}  // namespace zrt::sort
