// Records the file and cache services that the driver itself calls, so that tests can tell
// which pages a record touched and that a move read nothing.
#ifndef ZEPHDBF_TESTS_CURSOR_IO_PROBE_H
#define ZEPHDBF_TESTS_CURSOR_IO_PROBE_H

#include <cstdint>
#include <vector>

namespace probe {

struct Calls {
    std::vector<uint64_t> pageReads;   // page positions asked of the cache for reading
    std::vector<uint64_t> pageWrites;  // page positions asked of the cache for writing
    uint32_t fileReads = 0;            // direct reads (read and positioned read)
    uint32_t fileWrites = 0;           // direct writes
    uint32_t seeks = 0;

    uint32_t total() const {
        return uint32_t(pageReads.size() + pageWrites.size()) + fileReads + fileWrites + seeks;
    }
};

// Starts recording afresh; calls made by the driver from now on are counted.
void start();
// Stops recording and returns what the driver called.
Calls stop();

}  // namespace probe

#endif
