// What the fuzz targets share: a private folder and the driver loaded through the host.
#ifndef ZEPHDBF_FUZZ_FUZZ_AREA_H
#define ZEPHDBF_FUZZ_FUZZ_AREA_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/runtime.h"

namespace fuzz {

// Gives fuzz targets state that is set up once per process, in function-local statics, and reused
// for later inputs; a set-up failure aborts, so a broken environment cannot pass for a clean run.
inline const std::string& folder() {
    static std::string dir = [] {
        char path[] = "/tmp/zephdbf-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, hence the writable array.
        if (mkdtemp(path) == nullptr) std::abort();
        return std::string(path);
    }();
    return dir;
}

inline void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    // Truncates, so no bytes of a longer earlier input remain.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

inline uint32_t driver() {
    static uint32_t index = [] {
        char message[512];
        int32_t i = zrtLoadDriver(ZEPHDBF_DRIVER_PATH, message, sizeof message);
        if (i < 0) {
            std::fprintf(stderr, "%s\n", message);
            std::abort();
        }
        zrtSettingSet(ZRT_SET_LOCKTIMEOUT, 0);
        return uint32_t(i);
    }();
    return index;
}

}  // namespace fuzz

#endif
