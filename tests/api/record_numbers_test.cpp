// Record numbers past 2^31 through the C++ library: moves, locks and the end of file of a
// table of the most records. The tables are sparse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "api/api_test.h"

namespace {

using apitest::ApiTest;

// A table of `records` records of one C(1) field, the records beyond the first sparse.
std::string sparseTable(zephdbf::Runtime& rt, const std::string& path, uint32_t records) {
    rt.create(path, {{"A", 'C', 1}}).close();
    int fd = open(path.c_str(), O_RDWR);
    EXPECT_GE(fd, 0);
    const uint8_t count[4] = {uint8_t(records), uint8_t(records >> 8), uint8_t(records >> 16),
                              uint8_t(records >> 24)};
    EXPECT_EQ(pwrite(fd, count, 4, 4), 4);
    EXPECT_EQ(ftruncate(fd, off_t(66 + uint64_t(records) * 2)), 0);
    close(fd);
    return path;
}

TEST_F(ApiTest, MovesAndLocksPastTwoToTheThirtyFirst) {
    const uint32_t high = 2147483648u;
    zephdbf::Table t = rt.open(sparseTable(rt, file("t.dbf"), high + 10), opening(true));
    t.go(high);
    EXPECT_FALSE(t.eof());
    EXPECT_EQ(t.recno(), high);
    t.skip(-1);
    EXPECT_EQ(t.recno(), high - 1);
    t.skip(2);
    EXPECT_EQ(t.recno(), high + 1);

    // Unlocking one record past 2^31 gives up that lock alone.
    ASSERT_TRUE(t.lockRecord(high, true));
    ASSERT_TRUE(t.lockRecord(3, true));
    t.unlock(high);
    zephdbf::Table other = rt.open(file("t.dbf"), opening(true));
    EXPECT_TRUE(other.lockRecord(high));
    EXPECT_FALSE(other.lockRecord(3));
}

TEST_F(ApiTest, EndOfFileOfTheFullestTable) {
    zephdbf::Table t = rt.open(sparseTable(rt, file("t.dbf"), UINT32_MAX));
    EXPECT_EQ(t.count(), UINT32_MAX);
    t.goBottom();
    EXPECT_EQ(t.recno(), UINT32_MAX);
    t.skip(1);
    EXPECT_TRUE(t.eof());
    t.skip(-1);
    EXPECT_FALSE(t.eof());
    EXPECT_EQ(t.recno(), UINT32_MAX);
    EXPECT_THROW(t.append(), zephdbf::Error);
    EXPECT_EQ(t.count(), UINT32_MAX);
}

}  // namespace
