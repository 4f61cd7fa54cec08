// The table and the records that the concurrency tests and their helper programs share.
#ifndef ZEPHDBF_TESTS_CONCURRENCY_WORKLOAD_H
#define ZEPHDBF_TESTS_CONCURRENCY_WORKLOAD_H

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_host.h"

namespace conc {

enum { kName = 0, kWorker = 1, kNote = 2 };

inline std::vector<zt::FieldSpec> tableFields() {
    return {{"NAME", 'C', 10}, {"WORKER", 'N', 3, 0}, {"NOTE", 'M'}};
}

// "W03-00042": worker 3's record 42.
inline std::string recordName(int worker, int i) {
    char text[32];
    std::snprintf(text, sizeof text, "W%02d-%05d", worker, i);
    return text;
}

// A memo of 1 to 1500 bytes that names its record, so a memo landing in the wrong place or
// overwritten by another writer shows.
inline std::string memoText(int worker, int i) {
    const size_t len = 1 + (size_t(worker) * 7919 + size_t(i) * 104729) % 1500;
    const std::string unit = recordName(worker, i) + "|";
    std::string text;
    while (text.size() < len) text += unit;
    text.resize(len);
    return text;
}

}  // namespace conc

#endif
