// Memory services: the driver's blocks come from the C allocator.
#include <cstdlib>
#include <cstring>

#include "driver/host_services.h"

extern "C" {

void* zrtAlloc(size_t n) {
    return std::malloc(n == 0 ? 1 : n);
}

void zrtFree(void* p) {
    std::free(p);
}

void zrtFill(void* p, uint8_t b, size_t n) {
    if (n != 0) std::memset(p, b, n);
}

}  // extern "C"
