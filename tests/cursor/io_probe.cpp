/*
 * Stands in front of the host's file and cache services and notes the calls that come from the
 * driver. Each wrapper has the service's own exported name, tests its return address, counts if it
 * should, then passes the call on unchanged. A test brackets the driver's work with start and
 * stop. For this to work the dynamic linker must find these definitions before the host's.
 */
#include "io_probe.h"

#include <dlfcn.h>

#include <cstring>

#include "driver/host_services.h"

namespace probe {
namespace {

bool recording = false;
Calls calls;

// True when the call comes from the driver module rather than from the host or the test.
bool fromDriver(void* returnAddress) {
    Dl_info info;
    // dladdr names the loaded module that holds the address; when it finds none, the call is not
    // counted.
    if (!recording || !dladdr(returnAddress, &info) || !info.dli_fname) return false;
    return std::strstr(info.dli_fname, "ZEPHDBF.RDD") != nullptr;
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void start() {
    calls = Calls{};
    recording = true;
}

Calls stop() {
    recording = false;
    return calls;
}

}  // namespace probe

using probe::calls;
using probe::fromDriver;
using probe::next;

extern "C" {

// The return address is taken here and not in fromDriver, where it would point back into this
// wrapper. The position is noted before the call, so failed reads count too.
uint8_t* zrtCachePageRead(int32_t h, uint64_t ulPos, uint32_t uiLen) {
    if (fromDriver(__builtin_return_address(0))) calls.pageReads.push_back(ulPos);
    // RTLD_NEXT skips this definition, which would otherwise call itself; the static keeps the
    // lookup to the first call.
    static auto real = next<uint8_t* (*)(int32_t, uint64_t, uint32_t)>("zrtCachePageRead");
    return real(h, ulPos, uiLen);
}

uint8_t* zrtCachePageWrite(int32_t h, uint64_t ulPos, uint32_t uiLen) {
    if (fromDriver(__builtin_return_address(0))) calls.pageWrites.push_back(ulPos);
    static auto real = next<uint8_t* (*)(int32_t, uint64_t, uint32_t)>("zrtCachePageWrite");
    return real(h, ulPos, uiLen);
}

uint32_t zrtFileRead(int32_t h, void* lpBuf, uint32_t n) {
    if (fromDriver(__builtin_return_address(0))) ++calls.fileReads;
    static auto real = next<uint32_t (*)(int32_t, void*, uint32_t)>("zrtFileRead");
    return real(h, lpBuf, n);
}

uint32_t zrtFileReadAt(int32_t h, uint64_t ulPos, void* lpBuf, uint32_t n) {
    if (fromDriver(__builtin_return_address(0))) ++calls.fileReads;
    static auto real = next<uint32_t (*)(int32_t, uint64_t, void*, uint32_t)>("zrtFileReadAt");
    return real(h, ulPos, lpBuf, n);
}

uint32_t zrtFileWrite(int32_t h, const void* lpBuf, uint32_t n) {
    if (fromDriver(__builtin_return_address(0))) ++calls.fileWrites;
    static auto real = next<uint32_t (*)(int32_t, const void*, uint32_t)>("zrtFileWrite");
    return real(h, lpBuf, n);
}

uint32_t zrtFileWriteAt(int32_t h, uint64_t ulPos, const void* lpBuf, uint32_t n) {
    if (fromDriver(__builtin_return_address(0))) ++calls.fileWrites;
    static auto real =
        next<uint32_t (*)(int32_t, uint64_t, const void*, uint32_t)>("zrtFileWriteAt");
    return real(h, ulPos, lpBuf, n);
}

uint64_t zrtFileSeek(int32_t h, int64_t lOffset, int32_t iOrigin) {
    if (fromDriver(__builtin_return_address(0))) ++calls.seeks;
    static auto real = next<uint64_t (*)(int32_t, int64_t, int32_t)>("zrtFileSeek");
    return real(h, lOffset, iOrigin);
}

}  // extern "C"
