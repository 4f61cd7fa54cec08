// The page frames of every page cache of the process, under one budget: the cache budget
// setting (ZRT_SET_CACHEBUDGET, KiB), not a bound per handle, so that a program with many
// tables open holds no more cache memory than one with a single table.
//
// A cache takes a frame for each page it reads in and gives it back when the page goes. When
// the budget is used up, a frame is won back from the cache that holds the most pages (the
// asking one included): two busy caches end up sharing the budget, and an idle one gives its
// pages to the busy ones.
//
// While a sort engine holds its batch memory the caches keep to a small share of the budget,
// so that a sort's peak stays near the sort-memory setting.
//
// Like the handle table, the pool is used from one thread at a time.
#ifndef ZEPHDBF_HOST_CACHE_FRAME_POOL_H
#define ZEPHDBF_HOST_CACHE_FRAME_POOL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/cache/large_memory.h"

namespace zrt {

class PageCache;

class FramePool {
  public:
    // The budget in frames of kPageSize bytes: the setting, or the share a sort leaves.
    size_t budget() const;
    // The frames made and not yet freed, whether a page holds them or not.
    size_t framesMade() const { return made_; }
    size_t framesInUse() const { return made_ - free_.size(); }

    void enroll(PageCache* cache);
    void leave(PageCache* cache);

    // Makes sure that n frames can be taken without passing the budget, winning frames back
    // from the caches with the most pages; false when not enough could be won back (the
    // frames can still be taken, past the budget: a failing disk keeps dirty pages).
    bool makeRoom(size_t n);
    // A frame for a page: a free one, else a new one. Null when there is no memory.
    uint8_t* take();
    void give(uint8_t* frame);

    // A sort engine started or ended: while any runs, the budget is the sort's share.
    void sortStarted();
    void sortEnded();

  private:
    bool addFrames();
    void releaseIfUnused();

    std::vector<LargeArray<uint8_t>> chunks_;  // the frames, made in growing chunks
    size_t made_ = 0;
    std::vector<uint8_t*> free_;  // frames no page holds
    std::vector<PageCache*> caches_;
    int sorts_ = 0;
};

// The one pool of the process.
FramePool& framePool();

}  // namespace zrt

#endif
