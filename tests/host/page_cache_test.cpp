// The page cache of a handle: records across pages, write-back at flush, the size with pages
// not yet written, eviction under the bound, direct writes, truncation and failed write-backs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_host.h"

namespace {

class PageCache : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.file("CACHE.DAT");
        const char* full = nullptr;
        DBFERROR error{};
        h_ = zrtFileOpen(path_.c_str(), "", DBF_O_CREATE, &error, &full);
        ASSERT_GT(h_, 0);
    }
    void TearDown() override {
        zrtSettingSet(ZRT_SET_CACHEPAGES, 4096);
        if (h_ > 0) zrtFileClose(h_);
    }

    // Copies bytes into (or out of) the cache pages that a record at pos covers, page by page
    // as the record buffer does.
    void putThroughCache(uint64_t pos, const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        uint64_t page = pos - pos % 1024;
        size_t start = pos % 1024;
        while (done < bytes.size()) {
            uint8_t* p = zrtCachePageWrite(h_, page, 1024);
            ASSERT_NE(p, nullptr);
            size_t n = std::min(bytes.size() - done, 1024 - start);
            std::memcpy(p + start, bytes.data() + done, n);
            done += n;
            page += 1024;
            start = 0;
        }
    }
    std::vector<uint8_t> getThroughCache(uint64_t pos, size_t len) {
        std::vector<uint8_t> out(len);
        size_t done = 0;
        uint64_t page = pos - pos % 1024;
        size_t start = pos % 1024;
        while (done < len) {
            uint8_t* p = zrtCachePageRead(h_, page, 1024);
            EXPECT_NE(p, nullptr);
            if (p == nullptr) break;
            size_t n = std::min(len - done, 1024 - start);
            std::memcpy(out.data() + done, p + start, n);
            done += n;
            page += 1024;
            start = 0;
        }
        return out;
    }
    static std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
        return v;
    }

    zt::TempDir dir_;
    std::string path_;
    int32_t h_ = -1;
};

TEST_F(PageCache, RecordAcrossThreePagesReachesTheFileAtFlush) {
    // 24 bytes before the end of the first page to 452 bytes into the third.
    std::vector<uint8_t> record = pattern(24 + 1024 + 452, 3);
    putThroughCache(1000, record);
    EXPECT_TRUE(zt::readFile(path_).empty());  // nothing written yet
    EXPECT_EQ(zrtFileSeek(h_, 0, 2), 3072u);   // the size counts the unwritten pages
    std::vector<uint8_t> direct(record.size());
    EXPECT_EQ(zrtFileReadAt(h_, 1000, direct.data(), static_cast<uint32_t>(direct.size())),
              record.size());
    EXPECT_EQ(direct, record);
    EXPECT_EQ(getThroughCache(1000, record.size()), record);

    EXPECT_EQ(zrtCacheFlush(h_, 1), 0);
    std::vector<uint8_t> file = zt::readFile(path_);
    ASSERT_EQ(file.size(), 3072u);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin() + 1000));
    EXPECT_EQ(file[999], 0);  // bytes past the old end read as zeros
    EXPECT_EQ(getThroughCache(1000, record.size()), record);  // flag 1 kept the pages

    // As the table's close does: cut the file to its real end after the flush.
    EXPECT_EQ(zrtFileSetSize(h_, 2500), 0);
    EXPECT_EQ(zrtFileClose(h_), 0);
    h_ = -1;
    file = zt::readFile(path_);
    ASSERT_EQ(file.size(), 2500u);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin() + 1000));
}

TEST_F(PageCache, EvictionUnderTheBoundKeepsEveryByte) {
    zrtSettingSet(ZRT_SET_CACHEPAGES, 2);
    std::vector<uint8_t> data = pattern(10 * 1024, 11);
    putThroughCache(0, data);
    // Evicted pages were written back; at most two are still only in the cache.
    EXPECT_GE(zt::readFile(path_).size(), 8u * 1024);
    EXPECT_EQ(getThroughCache(0, data.size()), data);
    EXPECT_EQ(zrtFileClose(h_), 0);
    h_ = -1;
    EXPECT_EQ(zt::readFile(path_), data);
}

TEST_F(PageCache, DirectWritesAreNotShadowedByCachedPages) {
    std::vector<uint8_t> base = pattern(2048, 1);
    ASSERT_EQ(zrtFileWriteAt(h_, 0, base.data(), 2048), 2048u);
    ASSERT_NE(zrtCachePageRead(h_, 0, 1024), nullptr);       // page 0 cached clean
    putThroughCache(1024, pattern(16, 90));                  // page 1 cached dirty
    ASSERT_EQ(zrtFileWriteAt(h_, 1020, "ABCDEFGH", 8), 8u);  // across both pages
    std::vector<uint8_t> seen = getThroughCache(1016, 16);
    EXPECT_EQ(std::memcmp(seen.data() + 4, "ABCDEFGH", 8), 0);
    EXPECT_EQ(zrtCacheFlush(h_, 0), 0);
    std::vector<uint8_t> file = zt::readFile(path_);
    EXPECT_EQ(std::memcmp(file.data() + 1020, "ABCDEFGH", 8), 0);
    EXPECT_EQ(file[1028], pattern(16, 90)[4]);

    // The end-of-file byte written directly after cached pages, then the size cut there.
    putThroughCache(2048, pattern(100, 5));
    ASSERT_EQ(zrtFileSeek(h_, 2148, 0), 2148u);
    ASSERT_EQ(zrtFileWrite(h_, "\x1A", 1), 1u);
    ASSERT_EQ(zrtFileSetSize(h_, 2149), 0);
    EXPECT_EQ(zrtFileSeek(h_, 0, 2), 2149u);
    EXPECT_EQ(zrtFileClose(h_), 0);
    h_ = -1;
    file = zt::readFile(path_);
    ASSERT_EQ(file.size(), 2149u);
    EXPECT_EQ(file[2148], 0x1A);
    EXPECT_EQ(file[2147], pattern(100, 5)[99]);
}

TEST_F(PageCache, TruncationDropsPagesBeyondTheNewSize) {
    putThroughCache(0, pattern(3000, 7));
    ASSERT_EQ(zrtFileSetSize(h_, 1500), 0);
    EXPECT_EQ(zrtFileSeek(h_, 0, 2), 1500u);
    std::vector<uint8_t> page = getThroughCache(1024, 1024);
    EXPECT_EQ(page[475], pattern(3000, 7)[1499]);
    EXPECT_EQ(page[476], 0);  // cut away
    EXPECT_EQ(zrtFileClose(h_), 0);
    h_ = -1;
    EXPECT_EQ(zt::readFile(path_).size(), 1500u);
}

TEST_F(PageCache, FailedWriteBackIsReportedAndNotLost) {
    std::vector<uint8_t> data = pattern(1024, 9);
    putThroughCache(0, data);
    zrtFaultInject("write", 1, ENOSPC);
    EXPECT_EQ(zrtCacheFlush(h_, 1), -1);
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(ENOSPC));
    EXPECT_TRUE(zt::readFile(path_).empty());
    EXPECT_EQ(zrtFileCommit(h_), 0);  // the page is still dirty and goes now
    EXPECT_EQ(zt::readFile(path_), data);

    putThroughCache(0, pattern(1024, 33));
    zrtFaultInject("write", 1, EIO);
    EXPECT_EQ(zrtFileClose(h_), -1);  // a close that loses a page says so
    h_ = -1;
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(EIO));
}

TEST_F(PageCache, FailedPageReadGivesNull) {
    zrtFaultInject("read", 1, EIO);
    EXPECT_EQ(zrtCachePageRead(h_, 0, 1024), nullptr);
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(EIO));
    EXPECT_NE(zrtCachePageRead(h_, 0, 1024), nullptr);
    EXPECT_EQ(zrtCachePageRead(h_, 100, 1024), nullptr);  // not a page position
    EXPECT_EQ(zrtCachePageRead(h_, 0, 512), nullptr);
}

}  // namespace
