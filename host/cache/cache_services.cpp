// The page-cache services of the file handles: pages for reading and writing, and flush.
#include <cerrno>

#include "driver/host_services.h"
#include "host/services/files.h"

namespace {

// Hands out pages through a cache made on the first page request, so a handle that never asks for
// one carries none and its flush succeeds at once. A returned pointer refers to a frame the cache
// owns and may reclaim on a later request. Given the address of diskSize, the cache keeps the
// handle's size current as it writes.
zrt::PageCache* cacheOf(zrt::FileHandle& f) {
    if (!f.cache) {
        f.cache = std::make_unique<zrt::PageCache>(f.fd, f.sizeKept ? &f.diskSize : nullptr);
        // The cache writes pages without the read-ahead seeing them.
        f.readAhead.reset();
    }
    return f.cache.get();
}

}  // namespace

using zrt::FileHandle;
using zrt::fileHandle;
using zrt::setFileError;

extern "C" {

uint8_t* zrtCachePageRead(int32_t h, uint64_t ulPos, uint32_t uiLen) {
    FileHandle* f = fileHandle(h);
    if (f == nullptr) return nullptr;
    if (uiLen != zrt::kPageSize) {
        setFileError(EINVAL);
        return nullptr;
    }
    uint8_t* page = cacheOf(*f)->page(ulPos, false);
    if (page == nullptr) setFileError(errno);
    return page;
}

uint8_t* zrtCachePageWrite(int32_t h, uint64_t ulPos, uint32_t uiLen) {
    FileHandle* f = fileHandle(h);
    if (f == nullptr) return nullptr;
    // A handle that is not writable reports EBADF even when the length is wrong too.
    if (uiLen != zrt::kPageSize || !f->fWritable) {
        setFileError(!f->fWritable ? EBADF : EINVAL);
        return nullptr;
    }
    uint8_t* page = cacheOf(*f)->page(ulPos, true);
    if (page == nullptr) setFileError(errno);
    return page;
}

int32_t zrtCacheFlush(int32_t h, int32_t iFlag) {
    FileHandle* f = fileHandle(h);
    if (f == nullptr) return -1;
    if (!f->cache) return 0;
    // Flag 0 also drops the pages once written, returning their frames to the shared pool; another
    // value keeps them cached. Pages whose write failed stay dirty either way.
    if (f->cache->flush(iFlag == 0) != 0) {
        setFileError(errno);
        return -1;
    }
    return 0;
}

}  // extern "C"
