// The host's file services: names, error records, 64-bit offsets, read-only handles and
// injected faults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_host.h"

namespace {

// Exercises the host's file calls on real files in temporary folders: names, error records, large
// offsets, read-only handles, reads ahead and injected faults. This helper opens a file for the
// tests and supplies a local error record or name pointer where a test passes none. A handle above
// 0 means success and -1 failure. The last error is read straight after the call that failed,
// before another call can replace it. An armed fault counts operations of its kind across calls,
// so a test lets it fire or switches it off before it goes on.
int32_t openFile(const std::string& name, uint32_t mode, const char* ext = "",
                 DBFERROR* error = nullptr, const char** full = nullptr) {
    DBFERROR local{};
    const char* localFull = nullptr;
    return zrtFileOpen(name.c_str(), ext, mode, error != nullptr ? error : &local,
                       full != nullptr ? full : &localFull);
}

TEST(Files, DefaultExtensionAndFullName) {
    zt::TempDir dir;
    const char* full = nullptr;
    // Creates the file that the later opens in this test find again under other spellings of its
    // name.
    int32_t h = openFile(dir.file("ORDERS"), DBF_O_CREATE, ".DBF", nullptr, &full);
    ASSERT_GT(h, 0);
    EXPECT_EQ(std::string(full), dir.file("ORDERS.DBF"));
    EXPECT_EQ(zrtFileClose(h), 0);

    // A name with an extension of its own keeps it; a dot in a folder name does not count.
    h = openFile(dir.file("ORDERS.DBF"), DBF_O_READWRITE | DBF_O_EXCLUSIVE, ".DBT", nullptr, &full);
    ASSERT_GT(h, 0);
    EXPECT_EQ(std::string(full), dir.file("ORDERS.DBF"));
    EXPECT_EQ(zrtFileClose(h), 0);
    ASSERT_EQ(::mkdir(dir.file("v1.0").c_str(), 0777), 0);
    // The only dots are in folder names, so the default extension is still added to T.
    h = openFile(dir.file("v1.0/../v1.0/T"), DBF_O_CREATE, ".DBF", nullptr, &full);
    ASSERT_GT(h, 0);
    EXPECT_EQ(std::string(full), dir.file("v1.0/T.DBF"));  // "." and ".." resolved
    EXPECT_EQ(zrtFileClose(h), 0);

    // A relative name comes back absolute.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    h = openFile("ORDERS", DBF_O_READWRITE | DBF_O_SHARED, ".DBF", nullptr, &full);
    // Copies the name at once, so that the comparison below does not depend on how long the host
    // keeps its text.
    std::string relativeFull = full;
    // The working folder belongs to the whole process. It is restored before the handle is
    // checked, because a failed ASSERT leaves the test and later tests would run in the wrong
    // folder.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(relativeFull, dir.file("ORDERS.DBF"));
    EXPECT_EQ(zrtFileClose(h), 0);
}

TEST(Files, FailedOpenFillsTheErrorRecord) {
    zt::TempDir dir;
    DBFERROR error{};
    // Set beforehand to show that the open fills in its own fields and leaves this one alone.
    error.uiSubCode = 1101;
    const char* full = nullptr;
    EXPECT_EQ(
        openFile(dir.file("MISSING"), DBF_O_READWRITE | DBF_O_EXCLUSIVE, ".DBF", &error, &full),
        -1);
    EXPECT_EQ(error.uiSubCode, 1101u);  // the caller's word
    EXPECT_EQ(error.uiGenCode, 21u);
    EXPECT_EQ(error.uiOsCode, static_cast<uint32_t>(ENOENT));
    // Has to stop the test on null, since the next line builds a std::string from the pointer.
    ASSERT_NE(error.lpszFile, nullptr);
    EXPECT_EQ(std::string(error.lpszFile), dir.file("MISSING.DBF"));
    EXPECT_EQ(std::string(full), dir.file("MISSING.DBF"));
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(ENOENT));

    // Creating a file does not create missing folders, so the system reports ENOENT here too. The
    // general code tells the two cases apart: 20 for a failed create, 21 for a failed open.
    DBFERROR create{};
    EXPECT_EQ(openFile(dir.file("NO/SUCH/DIR/T"), DBF_O_CREATE, ".DBF", &create), -1);
    EXPECT_EQ(create.uiGenCode, 20u);
    EXPECT_EQ(create.uiOsCode, static_cast<uint32_t>(ENOENT));

    DBFERROR folder{};
    // A folder is refused at the open itself, not at the first read or write.
    EXPECT_EQ(openFile(dir.path(), DBF_O_READWRITE | DBF_O_SHARED, "", &folder), -1);
    EXPECT_EQ(folder.uiOsCode, static_cast<uint32_t>(EISDIR));
}

TEST(Files, SixtyFourBitOffsetsAndSizes) {
    zt::TempDir dir;
    int32_t h = openFile(dir.file("BIG.DAT"), DBF_O_CREATE);
    ASSERT_GT(h, 0);
    // 5 GiB is 5368709120. Cut to 32 bits it would be 1073741824, so an offset that lost its upper
    // half anywhere on the way would put the end of the file at 1 GiB.
    const uint64_t far = 5ull << 30;  // beyond 4 GiB, a sparse file
    EXPECT_EQ(zrtFileWriteAt(h, far, "tail", 4), 4u);
    // A seek returns the new position, and origin 2 counts from the end, so a distance of 0 gives
    // the size.
    EXPECT_EQ(zrtFileSeek(h, 0, 2), far + 4);
    char buf[8] = {};
    EXPECT_EQ(zrtFileReadAt(h, far, buf, 8), 4u);  // short at the end
    EXPECT_EQ(std::memcmp(buf, "tail", 4), 0);
    EXPECT_EQ(zrtFileSeek(h, -4, 2), far);
    EXPECT_EQ(zrtFileRead(h, buf, 4), 4u);
    // Origin 1 counts from the current position: the four bytes just read moved it from far to far
    // + 4.
    EXPECT_EQ(zrtFileSeek(h, 0, 1), far + 4);
    // A position before the start is refused. UINT64_MAX marks the failure, because 0 is a valid
    // position.
    EXPECT_EQ(zrtFileSeek(h, -1, 0), UINT64_MAX);
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(zrtFileSetSize(h, 10), 0);
    EXPECT_EQ(zrtFileSeek(h, 0, 2), 10u);
    EXPECT_EQ(zrtFileCommit(h), 0);
    EXPECT_EQ(zrtFileClose(h), 0);
    EXPECT_EQ(zrtFileClose(h), -1);  // a closed handle is gone
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(EBADF));
    EXPECT_EQ(zrtFileRead(0, buf, 1), 0u);  // 0 is never a handle
}

TEST(Files, ReadOnlyHandlesDoNotWrite) {
    zt::TempDir dir;
    zt::writeFile(dir.file("RO.DAT"), {'a', 'b', 'c'});
    // Neither mode includes DBF_O_READWRITE, so both handles are read-only, whether exclusive or
    // shared.
    for (uint32_t mode : {uint32_t{DBF_O_EXCLUSIVE}, uint32_t{DBF_O_SHARED}}) {
        int32_t h = openFile(dir.file("RO.DAT"), mode);
        ASSERT_GT(h, 0);
        EXPECT_EQ(zrtFileWrite(h, "x", 1), 0u);
        EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(EBADF));
        EXPECT_EQ(zrtFileSetSize(h, 0), -1);
        // The page is refused when it is asked for. Were it handed out, the change would fail only
        // later, when the page is written back.
        EXPECT_EQ(zrtCachePageWrite(h, 0, 1024), nullptr);
        char buf[3];
        // All three bytes still come from the start of the file, so the refused write did not move
        // the position.
        EXPECT_EQ(zrtFileRead(h, buf, 3), 3u);
        EXPECT_EQ(zrtFileClose(h), 0);
    }
    // Read from the disk after both handles are closed, when a write put off until the close would
    // have shown up.
    EXPECT_EQ(zt::readFile(dir.file("RO.DAT")), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

// Reads ahead through an exclusive handle see what the handle wrote and where it cut the
// file, and a read of the system that fails on the way is reported as the read's failure.
TEST(Files, ReadsAheadSeeTheHandlesOwnWritesAndCuts) {
    zt::TempDir dir;
    std::string path = dir.file("AHEAD.DAT");
    std::vector<uint8_t> bytes(200000);
    // The pattern repeats only after 256 bytes, so a read shifted by less than that cannot match
    // by chance.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    zt::writeFile(path, bytes);
    int32_t h = openFile(path, DBF_O_READWRITE | DBF_O_EXCLUSIVE);
    ASSERT_GT(h, 0);
    // Shrinks the buffer to the count returned, so a short read gives a shorter vector and a
    // failed one an empty vector.
    auto readAhead = [&](uint64_t pos, uint32_t n) {
        std::vector<uint8_t> got(n);
        got.resize(zrtFileReadAhead(h, pos, got.data(), n));
        return got;
    };
    // Takes the answer from the copy in memory, which the test changes along with the file. The
    // length is clipped at the end: with 1100 bytes, 200 asked for at 1000 become 100.
    auto expected = [&](uint64_t pos, size_t n) {
        n = pos < bytes.size() ? std::min(n, bytes.size() - size_t(pos)) : 0;
        return std::vector<uint8_t>(bytes.begin() + ptrdiff_t(pos),
                                    bytes.begin() + ptrdiff_t(pos + n));
    };
    EXPECT_EQ(readAhead(0, 100), expected(0, 100));
    EXPECT_EQ(readAhead(50, 100), expected(50, 100));  // forward: the bytes after come along
    const char change[] = "changed";
    // Lands in a stretch that the reads before may already have brought in, so bytes kept from
    // them must not hide the change.
    ASSERT_EQ(zrtFileWriteAt(h, 1000, change, 7), 7u);
    std::memcpy(bytes.data() + 1000, change, 7);
    EXPECT_EQ(readAhead(900, 200), expected(900, 200));
    // Bytes read ahead from beyond 1100 must be forgotten. Otherwise the next read would return
    // 200 bytes instead of 100.
    ASSERT_EQ(zrtFileSetSize(h, 1100), 0);
    bytes.resize(1100);
    EXPECT_EQ(readAhead(1000, 200), expected(1000, 200));
    // Grows the file again where it was cut. The read at 1050 must give 57 bytes, 50 old ones and
    // the 7 new ones, and not what stood there before the cut.
    ASSERT_EQ(zrtFileWriteAt(h, 1100, change, 7), 7u);
    bytes.insert(bytes.end(), change, change + 7);
    EXPECT_EQ(readAhead(1050, 100), expected(1050, 100));

    ASSERT_EQ(zrtFileWriteAt(h, 1107, change, 7), 7u);  // past the bytes kept
    bytes.insert(bytes.end(), change, change + 7);
    zrtFaultInject("read", 1, EIO);
    // Bytes 1100 to 1106 were read before, but the request reaches to 1109 and needs the disk.
    // When that read fails the whole request returns nothing, not the part already at hand.
    EXPECT_TRUE(readAhead(1100, 10).empty());
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(EIO));
    zrtFaultInject("read", 0, 0);
    // The same request now succeeds, so the failure left nothing wrong behind in the bytes kept.
    EXPECT_EQ(readAhead(1100, 10), expected(1100, 10));
    EXPECT_EQ(zrtFileClose(h), 0);
}

TEST(Files, InjectedFaultsFailOnceWithTheChosenError) {
    zt::TempDir dir;
    std::string path = dir.file("FAULT.DAT");
    zt::writeFile(path, std::vector<uint8_t>(100, 'x'));
    int32_t h = openFile(path, DBF_O_READWRITE | DBF_O_EXCLUSIVE);
    ASSERT_GT(h, 0);
    char buf[10];

    // The number picks which operation from now on fails: with 2, the first read passes and the
    // second gets EIO.
    zrtFaultInject("read", 2, EIO);
    EXPECT_EQ(zrtFileReadAt(h, 0, buf, 10), 10u);
    EXPECT_EQ(zrtFileReadAt(h, 0, buf, 10), 0u);  // the second read fails
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(EIO));
    EXPECT_EQ(zrtFileReadAt(h, 0, buf, 10), 10u);  // and only that one

    zrtFaultInject("write", 1, ENOSPC);
    EXPECT_EQ(zrtFileWriteAt(h, 0, "yy", 2), 0u);
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(ENOSPC));
    zrtFaultInject("size", 1, EFBIG);
    EXPECT_EQ(zrtFileSetSize(h, 50), -1);
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(EFBIG));
    zrtFaultInject("commit", 1, EIO);
    EXPECT_EQ(zrtFileCommit(h), -1);
    EXPECT_EQ(zrtFileCommit(h), 0);
    // The refused cut to 50 and the failed write left the size at 100.
    EXPECT_EQ(zrtFileSeek(h, 0, 2), 100u);  // nothing changed the file
    EXPECT_EQ(zrtFileClose(h), 0);

    // Armed only now, since the open at the top of the test would have used it up.
    zrtFaultInject("open", 1, EMFILE);
    DBFERROR error{};
    EXPECT_EQ(openFile(path, DBF_O_READWRITE | DBF_O_SHARED, "", &error), -1);
    EXPECT_EQ(error.uiOsCode, static_cast<uint32_t>(EMFILE));
    // The general code is the same as for a missing file; only the system's code tells that the
    // process ran out of descriptors.
    EXPECT_EQ(error.uiGenCode, 21u);

    // A shared handle asks the system for the size at each seek to the end.
    h = openFile(path, DBF_O_READWRITE | DBF_O_SHARED);
    ASSERT_GT(h, 0);
    zrtFaultInject("stat", 1, EINVAL);
    EXPECT_EQ(zrtFileSeek(h, 0, 2), UINT64_MAX);
    EXPECT_EQ(zrtFileLastError(), static_cast<uint32_t>(EINVAL));
    // The failed question for the size does not spoil the handle: the next seek asks again and
    // gets the answer.
    EXPECT_EQ(zrtFileSeek(h, 0, 2), 100u);
    EXPECT_EQ(zrtFileClose(h), 0);

    zrtFaultInject("write", 3, EIO);
    zrtFaultInject("write", 0, EIO);  // switched off before it fired
    h = openFile(path, DBF_O_READWRITE | DBF_O_EXCLUSIVE);
    // Five writes go past the third, where the fault would have struck had the count of 0 not
    // switched it off.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(zrtFileWriteAt(h, 0, "z", 1), 1u);
    EXPECT_EQ(zrtFileClose(h), 0);
}

}  // namespace
