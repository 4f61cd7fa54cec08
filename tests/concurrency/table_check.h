// Opens a table exclusively and checks it the way a careful reader would: the header's count
// agrees with the file size, the file ends in the end-of-file byte, every record and memo
// reads, and the command-line tool's check finds no problem. Gives the records' names, worker
// numbers and memo texts.
#ifndef ZEPHDBF_TESTS_CONCURRENCY_TABLE_CHECK_H
#define ZEPHDBF_TESTS_CONCURRENCY_TABLE_CHECK_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace conc {

struct StoredRecord {
    std::string name;  // trailing spaces removed
    int worker;
    std::string memo;
};

// Adds a failure to the running test for every inconsistency; empty when it cannot open.
std::vector<StoredRecord> checkTable(const std::string& path);

}  // namespace conc

#endif
