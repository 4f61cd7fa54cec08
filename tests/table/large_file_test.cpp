// Records that lie past 4 GiB in a sparse table are read and written at their own places,
// in exclusive and in shared use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "table_image.h"

namespace {

// Proves that record places are computed in 64 bits, by writing and reading the last field of
// records around and beyond the 4 GiB mark. The driver makes an empty table, which is then
// stretched with ftruncate, so the file has its full length but takes little disk space. Each
// round writes through one work area, checks the raw bytes at places computed here, independently
// of the driver, and then reads the numbers back through a new read-only area.
constexpr uint32_t kWide = 65000;  // a wide character field makes long records
// With records of 65011 bytes the last one starts at 98 + 66099 * 65011 = 4297162187, just past
// 4294967296. Fewer records or a narrower field could bring it below the mark.
constexpr uint32_t kRecords = 66100;
constexpr uint64_t kHeader = 32 * 2 + 34;
constexpr uint64_t kRecordLen = 1 + kWide + 10;

// The record that begins below 4 GiB and ends above it.
constexpr uint32_t kStraddling = uint32_t(((1ull << 32) - kHeader) / kRecordLen + 1);

// The cast comes before the multiplication; a 32-bit product would wrap for the last records.
uint64_t placeOf(uint32_t recNo) {
    return kHeader + uint64_t(recNo - 1) * kRecordLen;
}

// An empty table made by the driver, then grown sparse to kRecords blank records.
void makeSparseTable(const std::string& path) {
    AREA* lpa = zt::createTable(path, {{"BIG", 'C', kWide}, {"TAIL", 'N', 10}});
    ASSERT_NE(lpa, nullptr);
    // The area is closed first, so that the driver cannot write its own count over the one patched
    // in below.
    zt::closeArea(lpa);
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The count lies at offset 4, lowest byte first. 66100 fits in three bytes, so the fourth is
    // 0.
    uint8_t count[4] = {uint8_t(kRecords), uint8_t(kRecords >> 8), uint8_t(kRecords >> 16), 0};
    ASSERT_EQ(pwrite(fd, count, 4, 4), 4);
    uint64_t end = placeOf(kRecords + 1);
    ASSERT_EQ(ftruncate(fd, off_t(end + 1)), 0);
    const char eof = 0x1A;
    ASSERT_EQ(pwrite(fd, &eof, 1, off_t(end)), 1);
    close(fd);
}

std::string bytesAt(const std::string& path, uint64_t at, size_t n) {
    int fd = open(path.c_str(), O_RDONLY);
    std::string out(n, '\0');
    EXPECT_EQ(pread(fd, out.data(), n, off_t(at)), ssize_t(n));
    close(fd);
    return out;
}

void writeTail(AREA* lpa, uint32_t recNo, double value) {
    ASSERT_EQ(timg::go(lpa, recNo), 0);
    ASSERT_EQ(zt::putNumber(lpa, 1, value, 10, 0), 0) << zrtLastErrorText(lpa);
}

TEST(LargeFile, RecordsPastFourGigabytes) {
    zt::TempDir dir;
    std::string path = dir.file("SPARSE.DBF");
    makeSparseTable(path);
    ASSERT_LT(placeOf(kStraddling), 1ull << 32);
    ASSERT_GT(placeOf(kStraddling) + kRecordLen, 1ull << 32);
    ASSERT_GT(placeOf(kRecords), 1ull << 32);

    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        AREA* lpa = zt::openTable(path, shared);
        ASSERT_NE(lpa, nullptr);
        EXPECT_EQ(zt::dbf(lpa)->ulRecCount, kRecords);
        if (shared) {
            // One file lock covers the three records that are written below in shared use.
            DBFLOCKINFO lock{};
            lock.uiMethod = DBF_LOCK_FILE;
            ASSERT_EQ(zt::call<DBFM_LOCK>(lpa, SLOT_LOCK, &lock), 0);
            ASSERT_EQ(lock.fResult, 1u);
        }
        // Each round has its own numbers, so the second cannot pass on what the first left in the
        // file.
        double base = shared ? 2000 : 1000;
        writeTail(lpa, kStraddling, base + 1);
        writeTail(lpa, kRecords, base + 2);
        // Going back to a low record after the high ones shows that the place is computed anew.
        writeTail(lpa, 2, base + 3);
        zt::closeArea(lpa);

        std::string tail = std::string(shared ? "      2001" : "      1001");
        EXPECT_EQ(bytesAt(path, placeOf(kStraddling) + 1 + kWide, 10), tail);
        tail.back() = '2';
        EXPECT_EQ(bytesAt(path, placeOf(kRecords) + 1 + kWide, 10), tail);
        tail.back() = '3';
        EXPECT_EQ(bytesAt(path, placeOf(2) + 1 + kWide, 10), tail);
        // The writes changed records in place, so the file keeps its length and its end byte.
        EXPECT_EQ(std::filesystem::file_size(path), placeOf(kRecords + 1) + 1);
        EXPECT_EQ(bytesAt(path, placeOf(kRecords + 1), 1), "\x1a");

        lpa = zt::openTable(path, shared, true);
        ASSERT_NE(lpa, nullptr);
        ASSERT_EQ(timg::go(lpa, kRecords), 0);
        EXPECT_DOUBLE_EQ(zt::getNumber(lpa, 1), base + 2);
        ASSERT_EQ(timg::go(lpa, kStraddling), 0);
        EXPECT_DOUBLE_EQ(zt::getNumber(lpa, 1), base + 1);
        zt::closeArea(lpa);
    }
}

}  // namespace
