// The page cache of one file handle: 1024-byte pages with dirty flags, under the bound of pages
// per handle and the process's one budget for all caches (host/cache/frame_pool.h). Pages
// reach the file at flush, commit, close and eviction; a page that could not be written stays
// dirty in the cache, so nothing is lost silently.
//
// The pages are found through one flat open-addressing table (linear probing, at most half
// full), and the page to evict is chosen by a clock hand that sweeps the table: a hit only
// sets the page's reference bit, so a lookup touches one entry and the page's bytes.
//
// While the handle knows the file's size (no one else may change the file) and the file is not
// much larger than the bound, a read also finds its page without the table: an index from page
// number to frame, with the page's reference bit in the frame address's low bit, so that a hit
// touches one word of a small array and the page's bytes.
//
// The file is read and written in runs of pages: a miss reads the absent pages around it in
// one read (the whole extent while the file fits the bound, a growing read-ahead on
// sequential access otherwise), and adjacent dirty pages go back in one write. A forward scan
// through a file larger than the cache keeps a window of pages and recycles their frames.
#ifndef ZEPHDBF_HOST_CACHE_PAGE_CACHE_H
#define ZEPHDBF_HOST_CACHE_PAGE_CACHE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/cache/large_memory.h"

namespace zrt {

constexpr uint32_t kPageSize = 1024;

class PageCache {
  public:
    // fileSize: the size of the file on the disk, which the handle keeps while no one else may
    // change the file (null otherwise). The cache adds its own writes to it and reads no page
    // that lies past it; the handle keeps it current with every other write and cut.
    PageCache(int fd, uint64_t* fileSize);
    // The frames go back to the pool; pages not yet written are lost (flush first).
    ~PageCache();
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    // The bytes of the page at pos (a multiple of kPageSize), read from the file when not
    // cached; bytes past the end of the file are 0. Null when memory or the read fails (errno
    // set). forWrite marks the page dirty.
    uint8_t* page(uint64_t pos, bool forWrite);
    // Writes the dirty pages in file order; drop also lets go of every page that is clean
    // then (the memory goes back once no page is left).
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
    size_t pageCount() const { return count_; }
    // Lets go of up to `pages` pages, as eviction chooses them, for another cache of the
    // process (or this one); the number of pages that went.
    size_t shed(size_t pages);

  private:
    // Page numbers take 51 bits (files up to 2 EiB), so that an entry fits 16 bytes and the
    // table of a full default cache stays within 2 MiB.
    static constexpr uint64_t kNoPage = (uint64_t(1) << 51) - 1;

    // One entry of the table: a cached page, or a free entry (number kNoPage).
    struct Entry {
        uint64_t number : 51 = kNoPage;  // the page's position / kPageSize
        uint64_t limit : 11 = 0;         // bytes of the page that lie inside the file
        uint64_t dirty : 1 = 0;
        uint64_t referenced : 1 = 0;  // used since the clock hand last passed
        uint8_t* bytes = nullptr;
    };

    std::span<Entry> entries() const { return {table_.get(), tableSize_}; }
    bool indexed(uint64_t number) const { return number < indexSize_; }
    bool referenced(const Entry& e) const;
    void setReferenced(Entry& e, bool referenced);
    void growIndex(size_t bound);
    size_t home(uint64_t number) const;
    Entry* find(uint64_t number);
    const Entry* find(uint64_t number) const;
    Entry* insert(uint64_t number, uint8_t* bytes);
    void removeAt(size_t i);
    bool reserve(size_t pages);
    template <class Drop>
    void dropWhere(Drop drop);
    bool writeRun(Entry* first, size_t maxPages);
    bool writePagesBefore(const Entry* page);
    uint64_t diskSize() const;
    void setDirty(Entry& e, bool dirty);
    void evictFor(size_t newPages, size_t bound);
    void evictDownTo(size_t pages);
    void retireBehind(uint64_t number, size_t n);
    void releaseMemory();
    Entry* load(uint64_t pos);
    size_t readRunLength(uint64_t pos, size_t bound) const;
    uint8_t* runBuffer();

    int fd_;
    uint64_t* fileSize_;
    LargeArray<Entry> table_;  // tableSize_ entries: a power of two, or none
    size_t tableSize_ = 0;
    unsigned shift_ = 64;  // 64 - log2(table size): the hash keeps the top bits
    size_t count_ = 0;     // pages in the table
    size_t hand_ = 0;      // the clock hand: the next entry eviction looks at
    size_t last_ = 0;      // the entry of the page asked for last (checked before use)
    // Page number -> frame address | reference bit, 0 for a page not cached: pages below
    // indexSize_ keep their reference bit here instead of in their entry.
    LargeArray<uintptr_t> index_;
    size_t indexSize_ = 0;
    size_t dirtyCount_ = 0;
    mutable uint64_t dirtyEnd_ = 0;  // dirtyEnd() while dirtyEndKnown_
    mutable bool dirtyEndKnown_ = true;
    uint64_t nextSequential_ = UINT64_MAX;  // the page after the last read run
    size_t readAhead_ = 1;                  // pages of the next sequential read run
    std::unique_ptr<uint8_t[]> run_;        // the bytes of one read or write run
};

}  // namespace zrt

#endif
