// Memory for the page cache's frames and table. Blocks of 2 MiB and more are aligned to 2 MiB
// and offered to the system for huge pages: random lookups across tens of megabytes of
// cached pages then miss the address translation cache far less often.
#ifndef ZEPHDBF_HOST_CACHE_LARGE_MEMORY_H
#define ZEPHDBF_HOST_CACHE_LARGE_MEMORY_H

#include <cstddef>
#include <memory>

namespace zrt {

// Null when the memory is not there; the block goes back with std::free.
void* allocateLarge(size_t bytes);

struct FreeMemory {
    void operator()(void* p) const;
};
template <class T>
using LargeArray = std::unique_ptr<T[], FreeMemory>;

}  // namespace zrt

#endif
