#include "host/cache/frame_pool.h"

#include <algorithm>
#include <new>

#include "driver/host_services.h"
#include "host/cache/page_cache.h"

namespace zrt {
namespace {

// Frames are made in chunks that double from the smallest to the largest (2 MiB).
constexpr size_t kMinChunk = 16;
constexpr size_t kMaxChunk = 2048;
// What the caches keep to while a sort runs (16 MiB): a sort reads its source and writes its
// target once, in order, so a small cache loses it nothing.
constexpr size_t kSortShare = 16384;
// Pages won back from a cache at a time: one sweep of its clock hand serves many misses.
constexpr size_t kWinBack = 16;

}  // namespace

FramePool& framePool() {
    static FramePool* pool = new FramePool;  // never destroyed: caches may outlive statics
    return *pool;
}

size_t FramePool::budget() const {
    const size_t kib = zrtSettingGet(ZRT_SET_CACHEBUDGET);
    size_t frames = std::max<size_t>(1, kib / (kPageSize / 1024));
    if (sorts_ > 0) frames = std::min(frames, kSortShare);
    return frames;
}

void FramePool::enroll(PageCache* cache) {
    caches_.push_back(cache);
}

void FramePool::leave(PageCache* cache) {
    caches_.erase(std::remove(caches_.begin(), caches_.end(), cache), caches_.end());
    releaseIfUnused();
}

bool FramePool::makeRoom(size_t n) {
    const size_t limit = budget();
    auto room = [&] { return free_.size() + (made_ < limit ? limit - made_ : 0); };
    std::vector<PageCache*> tried;
    while (room() < n) {
        PageCache* victim = nullptr;
        for (PageCache* c : caches_) {
            if (c->pageCount() == 0 || std::find(tried.begin(), tried.end(), c) != tried.end())
                continue;
            if (victim == nullptr || c->pageCount() > victim->pageCount()) victim = c;
        }
        if (victim == nullptr) return false;
        if (victim->shed(std::max(kWinBack, n - room())) == 0) tried.push_back(victim);
    }
    return true;
}

uint8_t* FramePool::take() {
    if (free_.empty() && !addFrames()) return nullptr;
    uint8_t* frame = free_.back();
    free_.pop_back();
    return frame;
}

void FramePool::give(uint8_t* frame) {
    free_.push_back(frame);  // never allocates: free_ has room for every frame made
    releaseIfUnused();
}

// A chunk of frames as large as the frames made so far (within the chunk sizes), and no
// larger than the budget leaves room for.
bool FramePool::addFrames() {
    const size_t limit = budget();
    size_t frames = std::clamp(made_, kMinChunk, kMaxChunk);
    if (made_ < limit) frames = std::min(frames, limit - made_);
    LargeArray<uint8_t> chunk(static_cast<uint8_t*>(allocateLarge(frames * kPageSize)));
    if (!chunk) return false;
    try {
        // Room for every frame, so that giving one back never asks for memory.
        free_.reserve(made_ + frames);
        chunks_.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = frames; i-- > 0;) free_.push_back(chunks_.back().get() + i * kPageSize);
    made_ += frames;
    return true;
}

// The memory goes back once no page of any cache holds a frame.
void FramePool::releaseIfUnused() {
    if (free_.size() != made_ || made_ == 0) return;
    free_.clear();
    free_.shrink_to_fit();
    chunks_.clear();
    made_ = 0;
}

void FramePool::sortStarted() {
    ++sorts_;
}

void FramePool::sortEnded() {
    if (sorts_ > 0) --sorts_;
}

}  // namespace zrt
