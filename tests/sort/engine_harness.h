// Drives the host's sort engine the way a driver does: set-up, keys, batches, output, end.
#ifndef ZEPHDBF_TESTS_SORT_ENGINE_HARNESS_H
#define ZEPHDBF_TESTS_SORT_ENGINE_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/sort/sort_engine.h"

namespace zt::sort {

struct Key {
    uint32_t offset;
    uint32_t len;
    uint32_t flags;
};

struct EngineRun {
    int32_t result = 0;  // the first non-zero step result, or 0
    std::vector<std::string> output;
    ZRTSORTSTATS stats{};
};

// Sorts fixed-length records with the sort memory (KiB) and code page given.
EngineRun runEngine(const std::vector<std::string>& records, uint32_t recordLen,
                    const std::vector<Key>& keys, uint32_t memoryKiB = 65536,
                    uint32_t codePage = 1252);

// Sets the sort memory setting for the life of the object.
class SortMemory {
  public:
    explicit SortMemory(uint32_t kib) : previous_(zrtSettingSet(ZRT_SET_SORTMEMORY, kib)) {}
    ~SortMemory() { zrtSettingSet(ZRT_SET_SORTMEMORY, previous_); }

  private:
    uint32_t previous_;
};

// Points TMPDIR at a folder for the life of the object.
class TempFolder {
  public:
    explicit TempFolder(const std::string& path);
    ~TempFolder();

  private:
    std::string previous_;
    bool had_;
};

}  // namespace zt::sort

#endif
