// The one page-cache budget of the process: the caches of several handles together stay
// within it, share it while both are busy, and give it back when they are done; every byte read
// and written is what the file holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/cache/frame_pool.h"
#include "support/test_host.h"

namespace {

constexpr size_t kBudgetPages = 64;

class CacheBudget : public ::testing::Test {
  protected:
    void SetUp() override { previous_ = zrtSettingSet(ZRT_SET_CACHEBUDGET, kBudgetPages); }
    void TearDown() override {
        for (int32_t h : handles_) zrtFileClose(h);
        zrtSettingSet(ZRT_SET_CACHEBUDGET, previous_);
    }

    // A file of `pages` pages whose page i holds bytes seeded by seed + i, opened.
    int32_t openFile(const std::string& name, size_t pages, uint8_t seed) {
        const char* full = nullptr;
        DBFERROR error{};
        const int32_t h = zrtFileOpen(dir_.file(name).c_str(), "", DBF_O_CREATE, &error, &full);
        EXPECT_GT(h, 0);
        handles_.push_back(h);
        for (size_t i = 0; i < pages; ++i) {
            const std::vector<uint8_t> bytes = page(uint8_t(seed + i));
            EXPECT_EQ(zrtFileWriteAt(h, i * 1024, bytes.data(), 1024), 1024u);
        }
        return h;
    }
    static std::vector<uint8_t> page(uint8_t seed) {
        std::vector<uint8_t> v(1024);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(seed + i * 13);
        return v;
    }
    // Reads page i through the cache and checks its bytes.
    static void expectPage(int32_t h, size_t i, uint8_t seed) {
        const uint8_t* p = zrtCachePageRead(h, i * 1024, 1024);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, page(uint8_t(seed + i)).data(), 1024), 0) << "page " << i;
    }

    zt::TempDir dir_;
    std::vector<int32_t> handles_;
    uint32_t previous_ = 0;
};

TEST_F(CacheBudget, TwoHandlesReadingAtOnceStayWithinTheBudget) {
    const int32_t a = openFile("A.DAT", 200, 1);
    const int32_t b = openFile("B.DAT", 200, 90);
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < 200; ++i) {
            expectPage(a, (i * 37) % 200, 1);
            expectPage(b, (i * 53) % 200, 90);
            ASSERT_LE(zrt::framePool().framesMade(), kBudgetPages);
        }
    }
    // Both kept a share: neither was squeezed out by the other.
    EXPECT_GT(zrt::framePool().framesInUse(), kBudgetPages / 2);
}

TEST_F(CacheBudget, ABusyHandleWinsTheFramesOfAnIdleOne) {
    const int32_t idle = openFile("IDLE.DAT", 60, 7);
    for (size_t i = 0; i < 60; ++i) expectPage(idle, i, 7);
    const int32_t busy = openFile("BUSY.DAT", 100, 50);
    for (size_t i = 0; i < 100; ++i) expectPage(busy, i, 50);
    EXPECT_LE(zrt::framePool().framesMade(), kBudgetPages);
    // Half the budget each, give or take a run of pages won back at a time.
    for (size_t i = 0; i < 100; ++i) expectPage(busy, i, 50);
    for (size_t i = 0; i < 60; ++i) expectPage(idle, i, 7);
    EXPECT_LE(zrt::framePool().framesMade(), kBudgetPages);
}

TEST_F(CacheBudget, DirtyPagesWonBackByAnotherHandleReachTheFile) {
    const int32_t writer = openFile("W.DAT", 50, 0);
    for (size_t i = 0; i < 50; ++i) {
        uint8_t* p = zrtCachePageWrite(writer, i * 1024, 1024);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, page(uint8_t(200 + i)).data(), 1024);
    }
    const int32_t reader = openFile("R.DAT", 120, 3);
    for (size_t i = 0; i < 120; ++i) expectPage(reader, i, 3);
    EXPECT_LE(zrt::framePool().framesMade(), kBudgetPages);
    ASSERT_EQ(zrtCacheFlush(writer, 0), 0);
    std::vector<uint8_t> bytes(1024);
    for (size_t i = 0; i < 50; ++i) {
        ASSERT_EQ(zrtFileReadAt(writer, i * 1024, bytes.data(), 1024), 1024u);
        EXPECT_EQ(bytes, page(uint8_t(200 + i))) << "page " << i;
    }
}

TEST_F(CacheBudget, TheMemoryGoesBackWhenNoPageIsLeft) {
    const int32_t a = openFile("A.DAT", 30, 1);
    for (size_t i = 0; i < 30; ++i) expectPage(a, i, 1);
    EXPECT_GT(zrt::framePool().framesMade(), 0u);
    ASSERT_EQ(zrtCacheFlush(a, 0), 0);
    EXPECT_EQ(zrt::framePool().framesMade(), 0u);
}

}  // namespace

namespace {

TEST_F(CacheBudget, AForwardScanOfALargerFileRecyclesItsFrames) {
    zrtSettingSet(ZRT_SET_CACHEBUDGET, 4096);  // 4 MiB, for a file of 6 MiB
    const int32_t h = openFile("SCAN.DAT", 6144, 9);
    for (size_t i = 0; i < 6144; ++i) expectPage(h, i, 9);
    // A window of a megabyte or so (frames are made in doubling chunks), not the budget.
    EXPECT_LE(zrt::framePool().framesMade(), 2048u);
    for (size_t i = 0; i < 6144; ++i) expectPage(h, i, 9);
    // Pages written on the way go back to the file as the window moves on.
    for (size_t i = 0; i < 6144; ++i) {
        uint8_t* p = zrtCachePageWrite(h, i * 1024, 1024);
        ASSERT_NE(p, nullptr);
        p[0] = uint8_t(i);
    }
    ASSERT_EQ(zrtCacheFlush(h, 0), 0);
    uint8_t first = 0;
    for (size_t i = 0; i < 6144; i += 511) {
        ASSERT_EQ(zrtFileReadAt(h, i * 1024, &first, 1), 1u);
        EXPECT_EQ(first, uint8_t(i)) << "page " << i;
    }
}

}  // namespace
