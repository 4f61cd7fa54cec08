// The page cache of a handle: records across pages, write-back at flush, the size with pages
// not yet written, eviction under the bound, direct writes, truncation and failed write-backs,
// read runs and coalesced write runs.
//
// How many reads or writes reach the disk is seen through injected faults: a fault armed for
// the n-th operation strikes only if that many happen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
        zrtSettingSet(ZRT_SET_CACHEPAGES, 65536);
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
    // The file's pages written directly, page i holding pattern(1024, i), and a short last
    // page of tail bytes.
    std::vector<uint8_t> writeBase(size_t pages, size_t tail = 0) {
        std::vector<uint8_t> image;
        for (size_t i = 0; i < pages; ++i) {
            std::vector<uint8_t> page = pattern(1024, static_cast<uint8_t>(i));
            image.insert(image.end(), page.begin(), page.end());
        }
        std::vector<uint8_t> last = pattern(tail, 200);
        image.insert(image.end(), last.begin(), last.end());
        EXPECT_EQ(zrtFileWriteAt(h_, 0, image.data(), static_cast<uint32_t>(image.size())),
                  image.size());
        return image;
    }
    // Whether page i is served by the cache without a read: any read of the disk fails now.
    bool cachedPage(uint64_t i) {
        zrtFaultInject("read", 1, EIO);
        bool cached = zrtCachePageRead(h_, i * 1024, 1024) != nullptr;
        zrtFaultInject("read", 0, 0);
        return cached;
    }
    // Marks pages [from, to) dirty with page i holding pattern(1024, seed + i); image follows.
    void dirtyPages(size_t from, size_t to, uint8_t seed, std::vector<uint8_t>& image) {
        for (size_t i = from; i < to; ++i) {
            std::vector<uint8_t> bytes = pattern(1024, static_cast<uint8_t>(seed + i));
            putThroughCache(i * 1024, bytes);
            if (image.size() < (i + 1) * 1024) image.resize((i + 1) * 1024);
            std::copy(bytes.begin(), bytes.end(), image.begin() + i * 1024);
        }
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

// Reads of a file whose size the handle keeps find their pages by page number: every page
// that goes (eviction, truncation) must be forgotten there, and pages the file grows by found.
TEST_F(PageCache, PagesFoundByNumberFollowEvictionTruncationAndGrowth) {
    std::vector<uint8_t> image = writeBase(100);
    zrtSettingSet(ZRT_SET_CACHEPAGES, 64);  // the file is over the bound: pages are evicted
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < 100; ++i) {
            const size_t page = (i * 37) % 100;
            ASSERT_EQ(getThroughCache(page * 1024, 1024),
                      std::vector<uint8_t>(image.begin() + page * 1024,
                                           image.begin() + (page + 1) * 1024))
                << "page " << page;
        }
    }
    ASSERT_EQ(zrtFileSetSize(h_, 50 * 1024 + 100), 0);
    image.resize(50 * 1024 + 100);
    image.resize(51 * 1024);  // zeros past the cut
    EXPECT_EQ(getThroughCache(0, image.size()), image);
    EXPECT_EQ(getThroughCache(70 * 1024, 1024), std::vector<uint8_t>(1024));
    std::vector<uint8_t> grown = pattern(60 * 1024, 3);
    putThroughCache(51 * 1024, grown);
    image.insert(image.end(), grown.begin(), grown.end());
    EXPECT_EQ(getThroughCache(0, image.size()), image);
    EXPECT_EQ(zrtFileClose(h_), 0);
    h_ = -1;
    EXPECT_EQ(zt::readFile(path_), image);
}

// The clock keeps a page that is read between every two misses: its use since the hand last
// passed counts, however the page was found.
TEST_F(PageCache, APageInUseOutlivesEviction) {
    writeBase(120);
    zrtSettingSet(ZRT_SET_CACHEPAGES, 64);
    ASSERT_NE(zrtCachePageRead(h_, 0, 1024), nullptr);
    for (size_t i = 1; i < 120; ++i) {
        ASSERT_NE(zrtCachePageRead(h_, ((i * 53) % 119 + 1) * 1024, 1024), nullptr);
        ASSERT_TRUE(cachedPage(0)) << "after " << i << " other pages";
    }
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
    ASSERT_EQ(zrtFileWriteAt(h_, 0, pattern(2048, 4).data(), 2048), 2048u);
    zrtFaultInject("read", 1, EIO);
    EXPECT_EQ(zrtCachePageRead(h_, 0, 1024), nullptr);
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(EIO));
    EXPECT_NE(zrtCachePageRead(h_, 0, 1024), nullptr);
    EXPECT_EQ(zrtCachePageRead(h_, 100, 1024), nullptr);  // not a page position
    EXPECT_EQ(zrtCachePageRead(h_, 0, 512), nullptr);
}

// Read runs: which pages one miss brings in, with the bound, the pages cached already and the
// end of the file setting its limits.
TEST_F(PageCache, AMissReadsTheAbsentPagesOfItsRun) {
    struct Case {
        const char* what;
        size_t pages, tail;         // the file
        uint32_t boundFirst;        // the bound while the pages in first are read
        std::vector<size_t> first;  // pages read before
        size_t asked;               // then read under the default bound
        size_t from, to;            // pages cached afterwards without a read
        size_t absent;              // a page still to read
    };
    const Case cases[] = {
        {"a file within the bound comes in by extents", 200, 0, 65536, {}, 70, 64, 128, 63},
        {"the run stops at a page cached already", 200, 0, 2, {40}, 30, 0, 41, 41},
        {"the run starts after a page cached already", 200, 0, 2, {5}, 30, 5, 64, 64},
        {"the run ends at the end of the file", 70, 100, 65536, {}, 65, 64, 71, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::vector<uint8_t> image = writeBase(c.pages, c.tail);
        zrtSettingSet(ZRT_SET_CACHEPAGES, c.boundFirst);
        for (size_t i : c.first) ASSERT_NE(zrtCachePageRead(h_, i * 1024, 1024), nullptr);
        zrtSettingSet(ZRT_SET_CACHEPAGES, 65536);
        ASSERT_NE(zrtCachePageRead(h_, c.asked * 1024, 1024), nullptr);
        for (size_t i = c.from; i < c.to; ++i) {
            ASSERT_TRUE(cachedPage(i)) << "page " << i;
        }
        EXPECT_FALSE(cachedPage(c.absent));
        image.resize((c.pages + 1) * 1024);  // zeros past the end of the file
        EXPECT_EQ(getThroughCache(c.from * 1024, (c.to - c.from) * 1024),
                  std::vector<uint8_t>(image.begin() + c.from * 1024, image.begin() + c.to * 1024));
    }
}

TEST_F(PageCache, SequentialReadsOfALargeFileGoInGrowingRuns) {
    std::vector<uint8_t> image = writeBase(300, 17);
    zrtSettingSet(ZRT_SET_CACHEPAGES, 64);  // the file is far over the bound
    zrtFaultInject("read", 20, EIO);        // 300 pages in fewer than 20 reads
    EXPECT_EQ(getThroughCache(0, image.size()), image);
    zrtFaultInject("read", 0, 0);
    // Random access under a full cache reads single pages, and every byte stays right.
    for (size_t i : {250u, 3u, 151u, 299u, 77u, 4u}) {
        EXPECT_EQ(
            getThroughCache(i * 1024 + 10, 30),
            std::vector<uint8_t>(image.begin() + i * 1024 + 10, image.begin() + i * 1024 + 40));
    }
}

// Write runs: adjacent dirty pages go back in one write of at most 64 pages. A write that
// fails leaves its pages dirty and the flush goes on from the page after its first one, so the
// one page left unwritten tells which pages the failing write held first.
TEST_F(PageCache, AdjacentDirtyPagesGoBackInOneWrite) {
    constexpr size_t kNone = SIZE_MAX;
    struct Run {
        size_t from, to;
    };
    struct Case {
        const char* what;
        std::vector<Run> dirty;
        uint32_t failingWrite;  // the write that fails with ENOSPC
        size_t unwritten;       // the page not on the disk after the flush
    };
    const Case cases[] = {
        {"one run in one write", {{2, 9}}, 2, kNone},
        {"a run up to the end of the file", {{14, 20}}, 1, 14},
        {"two runs, the second fails", {{0, 3}, {5, 7}}, 2, 5},
        {"two runs, the first fails", {{0, 3}, {5, 7}}, 1, 0},
        {"a run longer than one write", {{0, 100}}, 2, 64},
        {"a run growing the file", {{18, 30}}, 1, 18},
        {"a run beyond a gap", {{0, 1}, {25, 27}}, 2, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::vector<uint8_t> base = writeBase(20);
        std::vector<uint8_t> image = base;
        size_t end = base.size();
        for (const Run& r : c.dirty) {
            dirtyPages(r.from, r.to, 100, image);
            end = std::max(end, r.to * 1024);
        }
        EXPECT_EQ(zrtFileSeek(h_, 0, 2), end);
        zrtFaultInject("write", c.failingWrite, ENOSPC);
        EXPECT_EQ(zrtCacheFlush(h_, 1), c.unwritten == kNone ? 0 : -1);
        zrtFaultInject("write", 0, 0);
        EXPECT_EQ(zrtFileSeek(h_, 0, 2), end);  // a page not written still counts

        std::vector<uint8_t> expected = image;
        if (c.unwritten != kNone) {
            const size_t at = c.unwritten * 1024;
            for (size_t k = at; k < at + 1024; ++k) expected[k] = k < base.size() ? base[k] : 0;
            if (at + 1024 == end) expected.resize(std::max(at, base.size()));
        }
        EXPECT_EQ(zt::readFile(path_), expected);
        EXPECT_EQ(zrtFileCommit(h_), 0);
        EXPECT_EQ(zt::readFile(path_), image);
    }
}

// A write that stops part way (the file size limit of the process) leaves the pages it covered
// clean: the next flush writes only the rest.
TEST_F(PageCache, ShortWriteLeavesOnlyTheCoveredPagesClean) {
    std::vector<uint8_t> image;
    dirtyPages(0, 6, 50, image);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 3 * 1024 + 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t flushed = zrtCacheFlush(h_, 1);
    const uint32_t error = zrtFileLastError();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(flushed, -1);
    EXPECT_EQ(error, static_cast<uint32_t>(EFBIG));
    EXPECT_EQ(zt::readFile(path_).size(), 3u * 1024 + 512);
    EXPECT_EQ(zrtFileSeek(h_, 0, 2), 6u * 1024);

    // Mark the clean pages on the disk behind the cache's back: a flush that wrote them again
    // would overwrite the marks.
    int fd = ::open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> marks(3 * 1024, 'X');
    ASSERT_EQ(::pwrite(fd, marks.data(), marks.size(), 0), ssize_t(marks.size()));
    ::close(fd);
    EXPECT_EQ(zrtFileCommit(h_), 0);
    std::copy(marks.begin(), marks.end(), image.begin());
    EXPECT_EQ(zt::readFile(path_), image);
}

// Dirty runs under a small bound: eviction writes them back, in any order of use, and the size
// seen through the end of the file counts every page not yet written.
TEST_F(PageCache, EvictionOfDirtyRunsUnderASmallBound) {
    struct Case {
        const char* what;
        uint32_t bound;
        size_t stride;  // pages are dirtied in the order i * stride mod 61
        uint32_t failingWrite;
    };
    const Case cases[] = {
        {"in order", 8, 1, 0},
        {"scattered", 8, 17, 0},
        {"scattered, one bound page", 1, 23, 0},
        {"a failing eviction write", 4, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        zrtSettingSet(ZRT_SET_CACHEPAGES, c.bound);
        std::vector<uint8_t> image = writeBase(10);
        if (c.failingWrite != 0) zrtFaultInject("write", c.failingWrite, ENOSPC);
        size_t end = image.size();
        for (size_t k = 0; k < 61; ++k) {
            const size_t i = k * c.stride % 61;
            dirtyPages(i, i + 1, 9, image);
            end = std::max(end, (i + 1) * 1024);
            ASSERT_EQ(zrtFileSeek(h_, 0, 2), end) << "after page " << i;
            if (k % 7 == 0) {  // reads between the writes see every byte so far
                const size_t j = (k * 5) % 61;
                std::vector<uint8_t> expected(1024, 0);
                for (size_t n = 0; n < 1024 && j * 1024 + n < image.size(); ++n) {
                    expected[n] = image[j * 1024 + n];
                }
                EXPECT_EQ(getThroughCache(j * 1024, 1024), expected) << "page " << j;
            }
        }
        zrtFaultInject("write", 0, 0);
        EXPECT_EQ(getThroughCache(0, image.size()), image);
        EXPECT_EQ(zrtFileClose(h_), 0);
        h_ = -1;
        EXPECT_EQ(zt::readFile(path_), image);
    }
}

// Appends under a bound that forces eviction: whatever the clock hand picks, the file on the
// disk is at every moment a prefix of the file the cache holds, never a stretch of zeros that
// a crash would leave for a count from the file size to take for records.
TEST_F(PageCache, EvictionExtendsTheFileOnTheDiskOnlyAsAPrefix) {
    for (uint32_t bound : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(bound);
        TearDown();
        SetUp();
        zrtSettingSet(ZRT_SET_CACHEPAGES, bound);
        std::vector<uint8_t> image = writeBase(2);
        for (size_t i = 2; i < 40; ++i) {
            dirtyPages(i, i + 1, 3, image);
            if (i % 3 == 0) getThroughCache((i / 2) * 1024, 16);  // reads move the hand too
            const std::vector<uint8_t> disk = zt::readFile(path_);
            ASSERT_LE(disk.size(), image.size());
            ASSERT_TRUE(std::equal(disk.begin(), disk.end(), image.begin()))
                << "after page " << i << " the disk holds " << disk.size() << " bytes";
        }
    }
}

// Records appended over the file's last byte (where a table's end-of-file byte stands) when
// the file ends on a page boundary: the page that holds that byte reaches the disk before any
// page after it, so a crash never leaves the old last byte before newer pages.
TEST_F(PageCache, AppendsOverTheLastByteReachTheDiskInFileOrder) {
    for (uint32_t bound : {2u, 3u, 5u}) {
        SCOPED_TRACE(bound);
        TearDown();
        SetUp();
        std::vector<uint8_t> image = writeBase(2);
        zrtSettingSet(ZRT_SET_CACHEPAGES, bound);
        for (size_t i = 0; i < 200; ++i) {
            const size_t at = 2047 + i * 27;
            const std::vector<uint8_t> record = pattern(27, static_cast<uint8_t>(i));
            putThroughCache(at, record);
            image.resize(std::max(image.size(), at + record.size()));
            std::copy(record.begin(), record.end(), image.begin() + ptrdiff_t(at));
            if (i % 5 == 0) getThroughCache(at / 1024 / 2 * 1024, 16);  // reads move the hand
            // Bytes on the disk past the base are the records' or not written yet (zeros);
            // the base's last byte is the first record's once anything follows it there.
            const std::vector<uint8_t> disk = zt::readFile(path_);
            ASSERT_LE(disk.size(), (image.size() + 1023) / 1024 * 1024);
            for (size_t j = 2048; j < disk.size(); ++j)
                ASSERT_TRUE(disk[j] == 0 || (j < image.size() && disk[j] == image[j]))
                    << "byte " << j;
            ASSERT_TRUE(disk.size() == 2048 || disk[2047] == image[2047])
                << "after record " << i << " the disk holds " << disk.size()
                << " bytes before the page of its old last byte";
        }
    }
}

// The end of the file as the handle sees it: the disk's size or the end of the last dirty page.
TEST_F(PageCache, SizeCountsUnwrittenPages) {
    struct Case {
        const char* what;
        size_t pages, tail;
        std::vector<size_t> dirty;
        uint64_t cut;  // the size set afterwards (0: none)
        uint64_t seen;
    };
    const Case cases[] = {
        {"pages inside the file", 3, 100, {0, 1}, 0, 3 * 1024 + 100},
        {"the short last page", 3, 100, {3}, 0, 4 * 1024},
        {"a page beyond a gap", 3, 100, {10}, 0, 11 * 1024},
        {"cut inside a dirty page", 3, 100, {10}, 10 * 1024 + 7, 10 * 1024 + 7},
        {"cut before the dirty pages", 3, 100, {5, 6}, 2000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::vector<uint8_t> image = writeBase(c.pages, c.tail);
        for (size_t i : c.dirty) dirtyPages(i, i + 1, 77, image);
        if (c.cut != 0) {
            ASSERT_EQ(zrtFileSetSize(h_, c.cut), 0);
        }
        EXPECT_EQ(zrtFileSeek(h_, 0, 2), c.seen);
        EXPECT_EQ(zrtFileClose(h_), 0);
        h_ = -1;
        EXPECT_EQ(zt::readFile(path_).size(), c.seen);
    }
}

}  // namespace
