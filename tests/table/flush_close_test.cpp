// Flushing and closing: the header, the end-of-file byte, the file size, and the header lock
// of shared tables.
#include <gtest/gtest.h>

#include <cerrno>

#include "table_image.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

int32_t append(AREA* lpa) {
    return zt::call<DBFM_LONG>(lpa, SLOT_APPEND, 0);
}

// Today's date as the three header bytes.
std::vector<uint8_t> todayBytes() {
    int32_t y = 0, m = 0, d = 0;
    zrtDateToYMD(zrtToday(), &y, &m, &d);
    return {uint8_t(y - 1900), uint8_t(m), uint8_t(d)};
}

timg::Image emptyTable() {
    timg::Image t;
    t.columns = {{"NAME", 'C', 6}, {"N", 'N', 3}};
    return t;
}

TEST(Close, ExclusiveAppendsGetCountEndByteAndDate) {
    zt::TempDir dir;
    std::string path = dir.file("APP.DBF");
    AREA* lpa = zt::createTable(path, {{"NAME", 'C', 6}, {"N", 'N', 3}});
    ASSERT_NE(lpa, nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(append(lpa), 0);
        ASSERT_EQ(zt::putString(lpa, 0, "row" + std::to_string(i)), 0);
    }
    uint32_t hlen = zt::dbf(lpa)->uiHeaderLen;
    uint32_t rlen = zt::dbf(lpa)->uiRecordLen;
    zt::closeArea(lpa);
    std::vector<uint8_t> b = zt::readFile(path);
    ASSERT_EQ(b.size(), hlen + 3 * rlen + 1);
    EXPECT_EQ(b.back(), 0x1A);
    EXPECT_EQ(le32(b, 4), 3u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 1, b.begin() + 4), todayBytes());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[hlen + 2 * rlen]), 5), " row2");
}

TEST(Flush, NothingChangedWritesNothing) {
    zt::TempDir dir;
    std::string path = dir.file("SAME.DBF");
    timg::Image t = emptyTable();
    t.records = {t.record({"a", "1"}), t.record({"b", "2"})};
    t.write(path);
    std::vector<uint8_t> before = zt::readFile(path);
    for (bool shared : {false, true}) {
        AREA* lpa = zt::openTable(path, shared);
        ASSERT_NE(lpa, nullptr);
        ASSERT_EQ(timg::go(lpa, 2), 0);
        EXPECT_EQ(timg::text(lpa, 0), "b");
        // Any write would fail now and be reported.
        zrtFaultInject("write", 1, EIO);
        EXPECT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_FLUSH), 0);
        zrtFaultInject("write", 0, 0);
        EXPECT_EQ(zrtLastError(lpa)->uiSubCode, 0u);
        zt::closeArea(lpa);
        EXPECT_EQ(zt::readFile(path), before);
    }
}

// A table opened for reading has nothing of its own to bring to disk: its flush and close
// never wait for (or fail on) a commit of other programs' writes.
TEST(Flush, AReadOnlyTableIsNeverCommitted) {
    zt::TempDir dir;
    std::string path = dir.file("READ.DBF");
    timg::Image t = emptyTable();
    t.records = {t.record({"a", "1"})};
    t.write(path);
    for (bool shared : {false, true}) {
        AREA* lpa = zt::openTable(path, shared, true);
        ASSERT_NE(lpa, nullptr);
        ASSERT_EQ(timg::go(lpa, 1), 0);
        zrtFaultInject("commit", 1, EIO);
        EXPECT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_FLUSH), 0) << shared;
        EXPECT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_CLOSE), 0) << shared;
        zrtFaultInject("commit", 0, 0);
        zrtAreaRelease(lpa);
    }
}

TEST(Flush, ExclusiveFlushBringsTheFileUpToDate) {
    zt::TempDir dir;
    std::string path = dir.file("FLUSH.DBF");
    AREA* lpa = zt::createTable(path, {{"NAME", 'C', 6}});
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(append(lpa), 0);
    ASSERT_EQ(zt::putString(lpa, 0, "kept"), 0);
    ASSERT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_FLUSH), 0);
    EXPECT_EQ(zt::dbf(lpa)->fUpdateHeader, 0u);
    std::vector<uint8_t> b = zt::readFile(path);  // read while the table is still open
    uint32_t hlen = zt::dbf(lpa)->uiHeaderLen;
    ASSERT_EQ(b.size(), hlen + 7 + 1);
    EXPECT_EQ(le32(b, 4), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[hlen]), 5), " kept");
    EXPECT_EQ(b.back(), 0x1A);
    zt::closeArea(lpa);
    EXPECT_EQ(zt::readFile(path), b);
}

// A shared table takes its count from the file size under the header lock, so records that
// another work area appended meanwhile are counted.
TEST(Close, SharedCloseCountsOtherAppenders) {
    zt::TempDir dir;
    std::string path = dir.file("SHARED.DBF");
    emptyTable().write(path);
    AREA* a = zt::openTable(path, true);
    AREA* b = zt::openTable(path, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(append(a), 0);
    ASSERT_EQ(append(b), 0);
    ASSERT_EQ(append(b), 0);
    uint32_t hlen = zt::dbf(a)->uiHeaderLen, rlen = zt::dbf(a)->uiRecordLen;
    zt::closeArea(a);
    std::vector<uint8_t> bytes = zt::readFile(path);
    EXPECT_EQ(le32(bytes, 4), 3u);
    EXPECT_EQ(bytes.size(), hlen + 3 * rlen + 1);
    EXPECT_EQ(bytes.back(), 0x1A);
    uint32_t count = 0;
    EXPECT_EQ(zt::call<DBFM_COUNT>(b, SLOT_RECCOUNT, &count), 0);
    EXPECT_EQ(count, 3u);
    zt::closeArea(b);
}

TEST(Close, UnchangedSharedTableIsNotWritten) {
    zt::TempDir dir;
    std::string path = dir.file("READER.DBF");
    timg::Image t = emptyTable();
    t.records = {t.record({"x", "7"})};
    t.write(path);
    std::vector<uint8_t> before = zt::readFile(path);
    AREA* lpa = zt::openTable(path, true);
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(timg::go(lpa, 1), 0);
    EXPECT_EQ(timg::text(lpa, 0), "x");
    zt::closeArea(lpa);
    EXPECT_EQ(zt::readFile(path), before);
}

// Without the header lock the header is not written and the file is not cut: another
// program may be appending at that moment.
TEST(Close, RefusedHeaderLockLeavesHeaderAndSize) {
    zt::TempDir dir;
    std::string path = dir.file("LOCKED.DBF");
    emptyTable().write(path);
    uint32_t timeout = zrtSettingSet(ZRT_SET_LOCKTIMEOUT, 0);
    AREA* a = zt::openTable(path, true);
    AREA* holder = zt::openTable(path, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(append(a), 0);
    std::vector<uint8_t> appended = zt::readFile(path);
    ASSERT_EQ(zt::call<DBFM_LONG>(holder, SLOT_HEADERLOCK, 0), 0);

    EXPECT_EQ(zt::call<DBFM_AREA>(a, SLOT_FLUSH), 0);
    EXPECT_EQ(zt::dbf(a)->fUpdateHeader, 1u);  // the header waits for a later chance
    zt::closeArea(a);
    EXPECT_EQ(zt::readFile(path), appended);
    EXPECT_EQ(le32(appended, 4), 0u);

    zt::call<DBFM_LONG>(holder, SLOT_HEADERLOCK, 1);
    zt::closeArea(holder);
    zrtSettingSet(ZRT_SET_LOCKTIMEOUT, timeout);
}

TEST(Close, ClosingTwiceIsHarmless) {
    zt::TempDir dir;
    std::string path = dir.file("TWICE.DBF");
    emptyTable().write(path);
    AREA* lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr);
    EXPECT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_CLOSE), 0);
    DBFAREA* a = zt::dbf(lpa);
    EXPECT_EQ(a->hDbfFile, -1);
    EXPECT_EQ(a->lpRecordBuf, nullptr);
    EXPECT_EQ(a->lpulFieldOffset, nullptr);
    EXPECT_EQ(lpa->lpOrderCondInfo, nullptr);
    EXPECT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_CLOSE), 0);
    zrtAreaRelease(lpa);
}

}  // namespace
