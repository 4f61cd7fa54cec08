#include "host/cache/large_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace zrt {
namespace {

constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

void* allocateLarge(size_t bytes) {
    if (bytes < kHugePage) return std::malloc(bytes);
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    // Only advice: where the system has no huge pages the block works as it is.
    if (p != nullptr) ::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

void FreeMemory::operator()(void* p) const {
    std::free(p);
}

}  // namespace zrt
