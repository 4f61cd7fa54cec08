#include "host/cache/page_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/host_services.h"
#include "host/services/disk_io.h"

namespace zrt {
namespace {

// Dirty pages tried per eviction before the cache grows past its bound instead: a failing
// disk must not turn every page request into a long series of failing writes.
constexpr int kEvictionWriteTries = 4;

size_t pageBound() {
    uint32_t n = zrtSettingGet(ZRT_SET_CACHEPAGES);
    return n == 0 ? 1 : n;
}

}  // namespace

PageCache::~PageCache() {
    for (auto& [pos, p] : pages_) std::free(p);
}

void PageCache::unlink(Page* p) {
    (p->prev ? p->prev->next : head_) = p->next;
    (p->next ? p->next->prev : tail_) = p->prev;
    p->prev = p->next = nullptr;
}

void PageCache::pushFront(Page* p) {
    p->prev = nullptr;
    p->next = head_;
    (head_ ? head_->prev : tail_) = p;
    head_ = p;
}

void PageCache::touch(Page* p) {
    if (head_ == p) return;
    unlink(p);
    pushFront(p);
}

void PageCache::setDirty(Page* p, bool dirty) {
    if (p->dirty == dirty) return;
    p->dirty = dirty;
    if (dirty) {
        ++dirtyCount_;
        dirtyEnd_ = std::max(dirtyEnd_, p->pos + p->limit);
    } else {
        --dirtyCount_;
        dirtyEndKnown_ = false;
    }
}

bool PageCache::writePage(Page* p) {
    size_t put;
    if (!diskWrite(fd_, p->pos, p->bytes, p->limit, &put)) return false;
    setDirty(p, false);
    return true;
}

void PageCache::erase(Page* p) {
    unlink(p);
    setDirty(p, false);
    pages_.erase(p->pos / kPageSize);
    std::free(p);
}

void PageCache::evictForNewPage() {
    int tries = 0;
    Page* p = tail_;
    while (pages_.size() >= pageBound() && p != nullptr) {
        Page* towardsFront = p->prev;
        if (!p->dirty) {
            erase(p);
        } else if (tries < kEvictionWriteTries) {
            ++tries;
            int saved = errno;
            if (writePage(p)) erase(p);
            errno = saved;  // a page that failed stays dirty and is tried again at flush
        }
        p = towardsFront;
    }
}

uint8_t* PageCache::page(uint64_t pos, bool forWrite) {
    if (pos % kPageSize != 0) {
        errno = EINVAL;
        return nullptr;
    }
    auto it = pages_.find(pos / kPageSize);
    Page* p;
    if (it != pages_.end()) {
        p = it->second;
        touch(p);
    } else {
        evictForNewPage();
        p = static_cast<Page*>(std::malloc(sizeof(Page)));
        if (p == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        size_t got;
        if (!diskRead(fd_, pos, p->bytes, kPageSize, &got)) {
            std::free(p);
            return nullptr;
        }
        std::memset(p->bytes + got, 0, kPageSize - got);
        p->pos = pos;
        p->limit = static_cast<uint32_t>(got);
        p->dirty = false;
        pages_.emplace(pos / kPageSize, p);
        pushFront(p);
    }
    if (forWrite) {
        // The caller may change any byte of the page: all of it belongs to the file now.
        p->limit = kPageSize;
        setDirty(p, true);
        dirtyEnd_ = std::max(dirtyEnd_, p->pos + kPageSize);
    }
    return p->bytes;
}

int PageCache::flush(bool drop) {
    std::vector<Page*> dirty;
    dirty.reserve(dirtyCount_);
    for (auto& [index, p] : pages_) {
        if (p->dirty) dirty.push_back(p);
    }
    std::sort(dirty.begin(), dirty.end(), [](Page* a, Page* b) { return a->pos < b->pos; });
    int firstError = 0;
    for (Page* p : dirty) {
        if (!writePage(p) && firstError == 0) firstError = errno != 0 ? errno : EIO;
    }
    if (drop) {
        for (Page* p = tail_; p != nullptr;) {
            Page* towardsFront = p->prev;
            if (!p->dirty) erase(p);
            p = towardsFront;
        }
    }
    if (firstError != 0) {
        errno = firstError;
        return -1;
    }
    return 0;
}

void PageCache::noteWrite(uint64_t pos, const uint8_t* bytes, size_t n) {
    if (pages_.empty() || n == 0) return;
    uint64_t end = pos + n;
    for (uint64_t page = pos / kPageSize; page <= (end - 1) / kPageSize; ++page) {
        auto it = pages_.find(page);
        if (it == pages_.end()) continue;
        Page* p = it->second;
        uint64_t from = std::max(pos, p->pos);
        uint64_t to = std::min(end, p->pos + kPageSize);
        std::memcpy(p->bytes + (from - p->pos), bytes + (from - pos), to - from);
        p->limit = std::max<uint32_t>(p->limit, static_cast<uint32_t>(to - p->pos));
        if (p->dirty) dirtyEnd_ = std::max(dirtyEnd_, p->pos + p->limit);
    }
}

void PageCache::overlayRead(uint64_t pos, uint8_t* bytes, size_t n) const {
    if (dirtyCount_ == 0 || n == 0) return;
    uint64_t end = pos + n;
    for (uint64_t page = pos / kPageSize; page <= (end - 1) / kPageSize; ++page) {
        auto it = pages_.find(page);
        if (it == pages_.end() || !it->second->dirty) continue;
        const Page* p = it->second;
        uint64_t from = std::max(pos, p->pos);
        uint64_t to = std::min(end, p->pos + p->limit);
        if (from < to) std::memcpy(bytes + (from - pos), p->bytes + (from - p->pos), to - from);
    }
}

void PageCache::noteTruncate(uint64_t size) {
    for (Page* p = tail_; p != nullptr;) {
        Page* towardsFront = p->prev;
        if (p->pos >= size) {
            erase(p);
        } else if (p->pos + p->limit > size) {
            uint32_t keep = static_cast<uint32_t>(size - p->pos);
            std::memset(p->bytes + keep, 0, kPageSize - keep);
            p->limit = keep;
            dirtyEndKnown_ = false;
        }
        p = towardsFront;
    }
}

uint64_t PageCache::dirtyEnd() const {
    if (dirtyCount_ == 0) return 0;
    if (!dirtyEndKnown_) {
        dirtyEnd_ = 0;
        for (auto& [index, p] : pages_) {
            if (p->dirty) dirtyEnd_ = std::max(dirtyEnd_, p->pos + p->limit);
        }
        dirtyEndKnown_ = true;
    }
    return dirtyEnd_;
}

}  // namespace zrt
