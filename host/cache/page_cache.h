// The page cache of one file handle: 1024-byte pages in a hash, with dirty flags and a
// least-recently-used bound. Pages reach the file at flush, commit, close and eviction; a
// page that could not be written stays dirty in the cache, so nothing is lost silently.
#ifndef ZEPHDBF_HOST_CACHE_PAGE_CACHE_H
#define ZEPHDBF_HOST_CACHE_PAGE_CACHE_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace zrt {

constexpr uint32_t kPageSize = 1024;

class PageCache {
  public:
    explicit PageCache(int fd) : fd_(fd) {}
    ~PageCache();
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    // The bytes of the page at pos (a multiple of kPageSize), read from the file when not
    // cached; bytes past the end of the file are 0. Null when memory or the read fails (errno
    // set). forWrite marks the page dirty.
    uint8_t* page(uint64_t pos, bool forWrite);
    // Writes the dirty pages in file order; drop also frees every page that is clean then.
    // 0 on success, else -1 with errno of the first failed write (those pages stay dirty).
    int flush(bool drop);

    // Keeps cached pages equal to the file after a direct write of n bytes at pos.
    void noteWrite(uint64_t pos, const uint8_t* bytes, size_t n);
    // Lays the dirty pages' bytes over a direct read of n bytes at pos.
    void overlayRead(uint64_t pos, uint8_t* bytes, size_t n) const;
    // The file was cut to size: pages past it go, the page across it is cut.
    void noteTruncate(uint64_t size);
    // The end of the last byte held by a dirty page (0 without dirty pages).
    uint64_t dirtyEnd() const;
    bool hasDirty() const { return dirtyCount_ != 0; }
    size_t pageCount() const { return pages_.size(); }

  private:
    struct Page {
        uint64_t pos;
        uint32_t limit;  // bytes of the page that lie inside the file
        bool dirty;
        Page* prev;  // towards the most recently used
        Page* next;  // towards the least recently used
        uint8_t bytes[kPageSize];
    };

    void unlink(Page* p);
    void pushFront(Page* p);
    void touch(Page* p);
    bool writePage(Page* p);
    void setDirty(Page* p, bool dirty);
    void erase(Page* p);
    void evictForNewPage();

    int fd_;
    std::unordered_map<uint64_t, Page*> pages_;
    Page* head_ = nullptr;  // most recently used
    Page* tail_ = nullptr;  // least recently used
    size_t dirtyCount_ = 0;
    mutable uint64_t dirtyEnd_ = 0;  // dirtyEnd() while dirtyEndKnown_
    mutable bool dirtyEndKnown_ = true;
};

}  // namespace zrt

#endif
