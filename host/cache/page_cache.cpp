#include "host/cache/page_cache.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "driver/host_services.h"
#include "host/cache/frame_pool.h"
#include "host/platform/platform.h"

namespace zrt {
namespace {

// Dirty runs tried per eviction before the cache grows past its bound instead: a failing
// disk must not turn every page request into a long series of failing writes.
constexpr int kEvictionWriteTries = 4;
// The most pages one read or write moves (64 KiB).
constexpr size_t kRunPages = 64;
// The pages a random miss reads while the cache has room (16 KiB).
constexpr size_t kRoomRunPages = 16;
// The pages a forward scan through a file larger than the cache keeps (1 MiB): the cache
// cannot hold that file, so the pages behind the scan would only be evicted by the scan itself
// later, after frames had been made (and zeroed by the system) for them for nothing.
constexpr size_t kScanWindow = 1024;
// The smallest table: a handle that touches a few pages keeps a few hundred bytes.
constexpr size_t kMinTable = 16;
// The largest file, in bounds, whose pages the index covers: 16 bytes of index per frame.
constexpr uint64_t kIndexedBounds = 2;

// The pages one handle may hold: its own bound, within the budget of all caches.
size_t pageBound() {
    const size_t n = zrtSettingGet(ZRT_SET_CACHEPAGES);
    return std::max<size_t>(1, std::min(n, framePool().budget()));
}

void giveFrames(uint8_t* const* frames, size_t n) {
    for (size_t i = 0; i < n; ++i) framePool().give(frames[i]);
}

}  // namespace

PageCache::PageCache(int fd, uint64_t* fileSize) : fd_(fd), fileSize_(fileSize) {
    framePool().enroll(this);
}

PageCache::~PageCache() {
    for (const Entry& e : entries()) {
        if (e.number != kNoPage) framePool().give(e.bytes);
    }
    framePool().leave(this);
}

// Fibonacci hashing: consecutive page numbers land far apart, so runs of pages form no
// clusters in the table.
size_t PageCache::home(uint64_t number) const {
    return static_cast<size_t>((number * 0x9E37'79B9'7F4A'7C15ull) >> shift_);
}

PageCache::Entry* PageCache::find(uint64_t number) {
    return const_cast<Entry*>(static_cast<const PageCache*>(this)->find(number));
}

const PageCache::Entry* PageCache::find(uint64_t number) const {
    if (count_ == 0 || number >= kNoPage) return nullptr;
    const size_t mask = tableSize_ - 1;
    for (size_t i = home(number);; i = (i + 1) & mask) {
        const Entry& e = table_[i];
        if (e.number == number) return &e;
        if (e.number == kNoPage) return nullptr;
    }
}

// Adds a page that is not in the table; the table has room (reserve).
PageCache::Entry* PageCache::insert(uint64_t number, uint8_t* bytes) {
    const size_t mask = tableSize_ - 1;
    size_t i = home(number);
    while (table_[i].number != kNoPage) i = (i + 1) & mask;
    Entry& e = table_[i];
    e = Entry{};
    e.number = number;
    e.bytes = bytes;
    ++count_;
    return &e;
}

// Takes the entry out and moves the entries probed past it back, so that no lookup meets a
// gap before its page (the caller has dealt with the page's frame and dirty flag).
void PageCache::removeAt(size_t i) {
    if (indexed(table_[i].number)) index_[table_[i].number] = 0;
    const size_t mask = tableSize_ - 1;
    size_t hole = i;
    for (size_t j = (i + 1) & mask; table_[j].number != kNoPage; j = (j + 1) & mask) {
        const size_t distance = (j - home(table_[j].number)) & mask;
        if (distance >= ((j - hole) & mask)) {
            table_[hole] = table_[j];
            hole = j;
        }
    }
    table_[hole] = Entry{};
    --count_;
}

// Makes the table large enough for pages more pages, keeping it at most half full; false
// when the memory is not there (the table stays as it was).
bool PageCache::reserve(size_t pages) {
    const size_t need = 2 * (count_ + pages);
    if (need <= tableSize_) return true;
    const size_t capacity = std::bit_ceil(std::max(need, kMinTable));
    LargeArray<Entry> previous(static_cast<Entry*>(allocateLarge(capacity * sizeof(Entry))));
    if (!previous) return false;
    std::uninitialized_fill_n(previous.get(), capacity, Entry{});
    previous.swap(table_);  // the new table in place, the old one to move the pages from
    const size_t previousSize = tableSize_;
    tableSize_ = capacity;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    count_ = 0;
    hand_ = 0;
    for (const Entry& e : std::span<const Entry>(previous.get(), previousSize)) {
        if (e.number != kNoPage) *insert(e.number, e.bytes) = e;
    }
    return true;
}

// Takes out the pages drop(entry) chooses; their frames become spares. An entry that the
// removal moves back to the position looked at is looked at in turn, and one that wraps
// around to the end of the table may be looked at twice: drop must give the same answer.
template <class Drop>
void PageCache::dropWhere(Drop drop) {
    for (size_t i = 0; i < tableSize_;) {
        Entry& e = table_[i];
        if (e.number == kNoPage || !drop(e)) {
            ++i;
            continue;
        }
        setDirty(e, false);
        framePool().give(e.bytes);
        removeAt(i);
    }
}

bool PageCache::referenced(const Entry& e) const {
    return indexed(e.number) ? (index_[e.number] & 1) != 0 : e.referenced;
}

void PageCache::setReferenced(Entry& e, bool referenced) {
    if (indexed(e.number)) {
        index_[e.number] = (index_[e.number] & ~uintptr_t(1)) | uintptr_t(referenced);
    } else {
        e.referenced = referenced;
    }
}

// Makes the index cover every page of the file (at least doubling, so that appends grow it
// rarely), while the size is known and the file is at most kIndexedBounds bounds. Without the
// memory the index stays as it is: the pages past it go through the table.
void PageCache::growIndex(size_t bound) {
    if (fileSize_ == nullptr) return;
    const uint64_t pages = *fileSize_ / kPageSize + 1;
    const uint64_t most = uint64_t(bound) * kIndexedBounds;
    if (pages <= indexSize_ || pages > most) return;
    const auto size =
        static_cast<size_t>(std::max(pages, std::min(2 * uint64_t(indexSize_), most)));
    LargeArray<uintptr_t> index(static_cast<uintptr_t*>(allocateLarge(size * sizeof(uintptr_t))));
    if (!index) return;
    std::fill_n(index.get(), size, 0);
    for (const Entry& e : entries()) {
        if (e.number == kNoPage || e.number >= size) continue;
        index[e.number] = indexed(e.number) ? index_[e.number]
                                            : reinterpret_cast<uintptr_t>(e.bytes) | e.referenced;
    }
    index_.swap(index);
    indexSize_ = size;
}

void PageCache::setDirty(Entry& e, bool dirty) {
    if (e.dirty == dirty) return;
    e.dirty = dirty;
    if (dirty) {
        ++dirtyCount_;
        dirtyEnd_ = std::max(dirtyEnd_, e.number * kPageSize + e.limit);
    } else {
        --dirtyCount_;
        dirtyEndKnown_ = false;
    }
}

uint8_t* PageCache::runBuffer() {
    if (!run_) run_.reset(new (std::nothrow) uint8_t[kRunPages * kPageSize]);
    return run_.get();
}

// Writes the dirty page first and the dirty pages that follow it without a gap (at most
// maxPages in all) with one write. The pages the write covered are clean afterwards; false
// (errno set) when it fell short.
bool PageCache::writeRun(Entry* first, size_t maxPages) {
    Entry* run[kRunPages];
    size_t n = 0;
    run[n++] = first;
    uint8_t* buffer = maxPages > 1 ? runBuffer() : nullptr;
    if (buffer != nullptr) {
        for (Entry* e = first; n < std::min(maxPages, kRunPages) && e->limit == kPageSize;) {
            e = find(e->number + 1);
            if (e == nullptr || !e->dirty) break;
            run[n++] = e;
        }
    }
    const uint8_t* bytes = first->bytes;
    size_t length = first->limit;
    if (n > 1) {
        length = 0;
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(buffer + length, run[i]->bytes, run[i]->limit);
            length += run[i]->limit;
        }
        bytes = buffer;
    }
    const uint64_t start = first->number * kPageSize;
    size_t put = 0;
    const bool ok = platform().write(fd_, start, bytes, length, &put);
    if (fileSize_ != nullptr) *fileSize_ = std::max(*fileSize_, start + put);
    for (size_t i = 0; i < n && run[i]->number * kPageSize + run[i]->limit <= start + put; ++i) {
        setDirty(*run[i], false);
    }
    return ok;
}

uint64_t PageCache::diskSize() const {
    if (fileSize_ != nullptr) return *fileSize_;
    FileInfo info;
    return platform().stat(fd_, &info) ? info.size : 0;
}

// The file on the disk stays a prefix of the file the cache holds: a page past the disk's end
// goes out only after the dirty pages between that end and it, the page that holds the disk's
// last byte among them. Otherwise a crash could leave a stretch of never-written zeros inside
// the file, which a count from the file size would take for records, or a table's old
// end-of-file byte (its last byte, when the file ends on a page boundary) before records
// appended over it. False (errno set) when one of those writes fell short.
bool PageCache::writePagesBefore(const Entry* page) {
    const uint64_t size = diskSize();
    for (uint64_t n = size == 0 ? 0 : (size - 1) / kPageSize; n < page->number; ++n) {
        Entry* e = find(n);
        if (e != nullptr && e->dirty && !writeRun(e, page->number - n)) return false;
    }
    return true;
}

// The table and the run buffer go once no page is left (the frames went back one by one).
void PageCache::releaseMemory() {
    run_.reset();
    index_.reset();
    indexSize_ = 0;
    table_.reset();
    tableSize_ = 0;
    count_ = 0;
}

// Makes room for newPages pages under the bound, then within the budget of all caches.
void PageCache::evictFor(size_t newPages, size_t bound) {
    if (count_ + newPages > bound) evictDownTo(newPages >= bound ? 0 : bound - newPages);
    framePool().makeRoom(newPages);
}

// Lets the n pages go that a scan standing at page `number` left a window behind, in file
// order: dirty ones go back in runs first (a page that fails stays, dirty, for the clock).
void PageCache::retireBehind(uint64_t number, size_t n) {
    if (number < kScanWindow + n) return;
    int saved = errno;
    for (uint64_t k = number - kScanWindow - n; k < number - kScanWindow; ++k) {
        Entry* e = find(k);
        if (e == nullptr) continue;
        if (e->dirty && writePagesBefore(e)) writeRun(e, kRunPages);
        if (e->dirty) continue;
        framePool().give(e->bytes);
        removeAt(size_t(e - table_.get()));
    }
    errno = saved;
}

size_t PageCache::shed(size_t pages) {
    const size_t before = count_;
    evictDownTo(pages >= count_ ? 0 : count_ - pages);
    return before - count_;
}

// Evicts pages until at most `pages` are left: the clock hand clears the reference bits of the
// pages it passes and takes the first clean page whose bit is clear; a dirty one is written
// first (with the dirty pages after it). Two sweeps find every page that can go.
void PageCache::evictDownTo(size_t pages) {
    if (count_ <= pages || count_ == 0) return;
    const size_t mask = tableSize_ - 1;
    int tries = 0;
    for (size_t steps = 0; count_ > pages && steps < 2 * tableSize_; ++steps) {
        Entry& e = table_[hand_];
        if (e.number != kNoPage && !referenced(e)) {
            if (e.dirty && tries < kEvictionWriteTries) {
                ++tries;
                int saved = errno;
                // A page that failed stays dirty and is tried at flush.
                if (writePagesBefore(&e)) writeRun(&e, kRunPages);
                errno = saved;
            }
            if (!e.dirty) {
                framePool().give(e.bytes);
                removeAt(hand_);  // an entry probed past it may now stand here: look again
                continue;
            }
        }
        setReferenced(e, false);
        hand_ = (hand_ + 1) & mask;
    }
}

// How many absent pages from pos on the next read brings in: one on random access, a run
// that doubles with each sequential miss up to an extent, and never more than half the bound
// nor pages past the known end of the file.
size_t PageCache::readRunLength(uint64_t pos, size_t bound) const {
    size_t want = std::min(readAhead_, std::max<size_t>(1, bound / 2));
    size_t n = 1;
    while (n < want) {
        uint64_t next = pos + n * kPageSize;
        if ((fileSize_ != nullptr && next >= *fileSize_) || find(next / kPageSize) != nullptr) {
            break;
        }
        ++n;
    }
    return n;
}

// Reads the page at pos, with the absent pages the read run takes along, into the cache.
PageCache::Entry* PageCache::load(uint64_t pos) {
    const size_t bound = pageBound();
    uint64_t start = pos;
    // The file fits the bound: the page's extent comes in whole, as far as it is absent. On
    // sequential access the run doubles. Where the cache has room to spare, a random miss
    // takes its neighbours along: they fill free frames, and a random walk over a file near
    // the bound in size needs them soon.
    size_t extent = 0;
    bool scanning = false;
    if (fileSize_ != nullptr && *fileSize_ <= uint64_t(bound) * kPageSize / 2) {
        extent = kRunPages;
    } else if (pos == nextSequential_) {
        // A scan once its runs are at their longest, through a file the cache cannot hold.
        scanning = readAhead_ == kRunPages &&
                   (fileSize_ == nullptr || *fileSize_ > uint64_t(bound) * kPageSize);
        readAhead_ = std::min(readAhead_ * 2, kRunPages);
    } else if (count_ + kRoomRunPages <= bound) {
        extent = kRoomRunPages;
    } else {
        readAhead_ = 1;
    }
    if (extent != 0) {
        const uint64_t first = pos - pos % (extent * kPageSize);
        while (start > first && find(start / kPageSize - 1) == nullptr) start -= kPageSize;
        readAhead_ = extent - (start - first) / kPageSize;
    }
    size_t n = readRunLength(start, bound);
    if (pos >= start + n * kPageSize) n = (pos - start) / kPageSize + 1;
    if (scanning) retireBehind(pos / kPageSize, n);
    evictFor(n, bound);

    uint8_t* frames[kRunPages];
    for (size_t i = 0; i < n; ++i) {
        frames[i] = framePool().take();
        if (frames[i] == nullptr) {
            giveFrames(frames, i);
            errno = ENOMEM;
            return nullptr;
        }
    }
    uint8_t* buffer = n > 1 ? runBuffer() : frames[0];
    size_t got = 0;
    bool ok = buffer != nullptr;
    if (!ok) {
        errno = ENOMEM;
    } else if (fileSize_ == nullptr || start < *fileSize_) {
        ok = platform().read(fd_, start, buffer, n * kPageSize, &got);
    }
    if (!ok) {
        giveFrames(frames, n);
        return nullptr;
    }
    if (!reserve(n)) {
        giveFrames(frames, n);
        errno = ENOMEM;
        return nullptr;
    }
    growIndex(bound);
    nextSequential_ = start + n * kPageSize;
    Entry* wanted = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t at = start + i * kPageSize;
        const size_t offset = i * kPageSize;
        const uint32_t inFile =
            got > offset ? static_cast<uint32_t>(std::min<size_t>(got - offset, kPageSize)) : 0;
        if (inFile == 0 && at != pos) {
            framePool().give(frames[i]);  // past the end of the file: only the page asked for
            continue;
        }
        if (n > 1) std::memcpy(frames[i], buffer + offset, inFile);
        std::memset(frames[i] + inFile, 0, kPageSize - inFile);
        Entry* e = insert(at / kPageSize, frames[i]);
        e->limit = inFile;
        if (indexed(e->number)) index_[e->number] = reinterpret_cast<uintptr_t>(frames[i]);
        // Pages read along come in unreferenced: a page nobody asks for is the first to go.
        if (at == pos) wanted = e;
    }
    setReferenced(*wanted, true);
    return wanted;
}

uint8_t* PageCache::page(uint64_t pos, bool forWrite) {
    if (pos % kPageSize != 0 || pos / kPageSize >= kNoPage) {
        errno = EINVAL;
        return nullptr;
    }
    const uint64_t number = pos / kPageSize;
    if (!forWrite && indexed(number) && index_[number] != 0) {
        index_[number] |= 1;
        return reinterpret_cast<uint8_t*>(index_[number] & ~uintptr_t(1));
    }
    Entry* e = last_ < tableSize_ && table_[last_].number == number ? &table_[last_] : nullptr;
    if (e == nullptr) {
        e = find(number);
        if (e == nullptr) {
            e = load(pos);
            if (e == nullptr) return nullptr;
        }
        setReferenced(*e, true);
        last_ = static_cast<size_t>(e - table_.get());
    }
    if (forWrite) {
        // The caller may change any byte of the page: all of it belongs to the file now.
        e->limit = kPageSize;
        setDirty(*e, true);
        dirtyEnd_ = std::max(dirtyEnd_, pos + kPageSize);
    }
    return e->bytes;
}

int PageCache::flush(bool drop) {
    std::vector<Entry*> dirty;
    dirty.reserve(dirtyCount_);
    for (Entry& e : entries()) {
        if (e.dirty) dirty.push_back(&e);
    }
    std::sort(dirty.begin(), dirty.end(),
              [](const Entry* a, const Entry* b) { return a->number < b->number; });
    int firstError = 0;
    for (Entry* e : dirty) {
        // Pages an earlier run took along are clean already.
        if (e->dirty && !writeRun(e, kRunPages) && firstError == 0) {
            firstError = errno != 0 ? errno : EIO;
        }
    }
    if (drop) {
        dropWhere([](const Entry& e) { return !e.dirty; });
        if (count_ == 0) releaseMemory();
    }
    if (firstError != 0) {
        errno = firstError;
        return -1;
    }
    return 0;
}

void PageCache::noteWrite(uint64_t pos, const uint8_t* bytes, size_t n) {
    if (n == 0 || count_ == 0) return;
    uint64_t end = pos + n;
    for (uint64_t number = pos / kPageSize; number <= (end - 1) / kPageSize; ++number) {
        Entry* e = find(number);
        if (e == nullptr) continue;
        const uint64_t at = number * kPageSize;
        uint64_t from = std::max(pos, at);
        uint64_t to = std::min(end, at + kPageSize);
        std::memcpy(e->bytes + (from - at), bytes + (from - pos), to - from);
        e->limit = std::max<uint32_t>(e->limit, static_cast<uint32_t>(to - at));
        if (e->dirty) dirtyEnd_ = std::max(dirtyEnd_, at + e->limit);
    }
}

void PageCache::overlayRead(uint64_t pos, uint8_t* bytes, size_t n) const {
    if (dirtyCount_ == 0 || n == 0) return;
    uint64_t end = pos + n;
    for (uint64_t number = pos / kPageSize; number <= (end - 1) / kPageSize; ++number) {
        const Entry* e = find(number);
        if (e == nullptr || !e->dirty) continue;
        const uint64_t at = number * kPageSize;
        uint64_t from = std::max(pos, at);
        uint64_t to = std::min(end, at + e->limit);
        if (from < to) std::memcpy(bytes + (from - pos), e->bytes + (from - at), to - from);
    }
}

void PageCache::noteTruncate(uint64_t size) {
    nextSequential_ = UINT64_MAX;
    dropWhere([&](Entry& e) {
        const uint64_t at = e.number * kPageSize;
        if (at >= size) return true;
        if (at + e.limit > size) {
            const uint32_t keep = static_cast<uint32_t>(size - at);
            std::memset(e.bytes + keep, 0, kPageSize - keep);
            e.limit = keep;
            dirtyEndKnown_ = false;
        }
        return false;
    });
}

uint64_t PageCache::dirtyEnd() const {
    if (dirtyCount_ == 0) return 0;
    if (!dirtyEndKnown_) {
        dirtyEnd_ = 0;
        for (const Entry& e : entries()) {
            if (e.dirty) dirtyEnd_ = std::max(dirtyEnd_, e.number * kPageSize + e.limit);
        }
        dirtyEndKnown_ = true;
    }
    return dirtyEnd_;
}

}  // namespace zrt
