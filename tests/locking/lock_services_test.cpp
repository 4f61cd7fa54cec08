// The host's lock services seen from outside: which bytes each lock covers (what every
// program sharing a table must agree on), and how handles of one process exclude each other.
#include <unistd.h>

#include <cerrno>

#include "lock_fixture.h"

namespace locktest {
namespace {

// Locks count from 2 GiB, far past the 100 bytes the file holds; POSIX lets a lock cover bytes
// beyond the end of a file.
constexpr uint32_t kAnsiBase = 0x80000000u;

class LockServices : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.file("bytes.dat");
        zt::writeFile(path_, std::vector<uint8_t>(100, 0));
        first_ = openDesc(DBF_O_READWRITE | DBF_O_SHARED);
        second_ = openDesc(DBF_O_READWRITE | DBF_O_SHARED);
    }
    void TearDown() override {
        // The test that closes first_ itself puts a new handle in its place, so each number closed
        // here is still open.
        zrtFileClose(first_.hLockFile);
        zrtFileClose(second_.hLockFile);
    }
    DBFLOCKDESC openDesc(uint32_t mode) {
        DBFERROR error{};
        const char* full = nullptr;
        DBFLOCKDESC d{};
        d.hLockFile = zrtFileOpen(path_.c_str(), "", mode, &error, &full);
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value;
        // after a failed open the test runs on with a negative handle.
        EXPECT_GE(d.hLockFile, 0);
        d.ulLockBase = kAnsiBase;
        d.ulLockBaseLess1 = kAnsiBase - 1;
        return d;
    }

    // With a timeout of 0 a refused request returns without waiting for the holder.
    LockTimeout noWaiting_{0};
    zt::TempDir dir_;
    std::string path_;
    DBFLOCKDESC first_{}, second_{};
};

TEST_F(LockServices, LocksAreHeldInTheStyleOfTheSetting) {
    Observer other(path_);
    ASSERT_NE(NetRlck(&first_, 2), 0);
    // The system names a classic lock's owner by its process, an OFD lock's by -1.
    const bool classic = zrtSettingGet(ZRT_SET_LOCKSTYLE) == ZRT_LOCKSTYLE_PROCESS;
    EXPECT_EQ(other.ownerAt(uint64_t(kAnsiBase) + 2), classic ? getpid() : -1);
}

TEST_F(LockServices, EachLockCoversItsBytesRelativeToTheBase) {
    Observer other(path_);
    // 64 bits, since the highest offset probed below, 0x80000000 + 0x100000000 = 0x180000000, does
    // not fit in 32.
    const uint64_t base = kAnsiBase;

    // A record lock is the single byte at base + number: record 7 takes 0x80000007, and both
    // neighbours must stay free.
    ASSERT_NE(NetRlck(&first_, 7), 0);
    EXPECT_EQ(other.at(base + 7), F_WRLCK);
    EXPECT_EQ(other.at(base + 6), F_UNLCK);
    EXPECT_EQ(other.at(base + 8), F_UNLCK);
    NetRunl(&first_, 7);
    EXPECT_EQ(other.at(base + 7), F_UNLCK);

    // The header lock is the base byte itself, which no record numbered from 1 upwards can reach.
    ASSERT_NE(NetAlck(&first_), 0);
    EXPECT_EQ(other.at(base), F_WRLCK);
    EXPECT_EQ(other.at(base + 1), F_UNLCK);
    NetAunl(&first_);
    EXPECT_EQ(other.at(base), F_UNLCK);

    // The file lock runs from base + 1 to base + 0xFFFFFFFF, the bytes of every nonzero 32-bit
    // record number, so it collides with any record lock of another handle.
    ASSERT_NE(NetFlck(&first_), 0);
    EXPECT_EQ(other.at(base), F_UNLCK) << "the header lock stays free under the file lock";
    EXPECT_EQ(other.at(base + 1), F_WRLCK);
    EXPECT_EQ(other.at(base + 0xFFFFFFFFull), F_WRLCK);
    EXPECT_EQ(other.at(base + 0x100000000ull), F_UNLCK);
    NetFunl(&first_);
    EXPECT_EQ(other.at(base + 1), F_UNLCK);
    EXPECT_EQ(other.at(base + 0xFFFFFFFFull), F_UNLCK);
}

TEST_F(LockServices, TwoHandlesOfOneProcessExcludeEachOther) {
    ASSERT_NE(NetRlck(&first_, 3), 0);
    EXPECT_EQ(NetRlck(&second_, 3), 0);
    EXPECT_EQ(zrtFileLastError(), uint32_t(EAGAIN)) << "a refusal leaves its reason";
    EXPECT_NE(NetRlck(&second_, 4), 0);
    // The first handle's lock on record 3 lies inside the file lock's range and blocks it.
    EXPECT_EQ(NetFlck(&second_), 0);
    ASSERT_NE(NetAlck(&second_), 0);
    EXPECT_EQ(NetAlck(&first_), 0);
}

TEST_F(LockServices, ClosingAHandleEndsItsLocksAndNothingElse) {
    Observer other(path_);
    ASSERT_NE(NetFlck(&first_), 0);
    ASSERT_NE(NetAlck(&second_), 0);
    // Closed without an unlock: the close alone must free the range, of which byte 5 is a sample.
    zrtFileClose(first_.hLockFile);
    EXPECT_EQ(other.at(uint64_t(kAnsiBase) + 5), F_UNLCK);
    EXPECT_EQ(other.at(kAnsiBase), F_WRLCK) << "the other handle keeps its lock";

    // A new handle (likely of the same number) starts with nothing held: a record lock it
    // gives up is free at once.
    first_ = openDesc(DBF_O_READWRITE | DBF_O_SHARED);
    ASSERT_NE(NetRlck(&first_, 5), 0);
    NetRunl(&first_, 5);
    EXPECT_EQ(other.at(uint64_t(kAnsiBase) + 5), F_UNLCK);
}

TEST_F(LockServices, AReadOnlyHandleLocksForReading) {
    Observer other(path_);
    // Without DBF_O_READWRITE the descriptor cannot carry a write lock, which POSIX grants only on
    // one open for writing, so the lock is a shared one.
    DBFLOCKDESC reader = openDesc(DBF_O_SHARED);
    ASSERT_NE(NetRlck(&reader, 9), 0);
    EXPECT_EQ(other.at(uint64_t(kAnsiBase) + 9), F_RDLCK);
    EXPECT_EQ(NetRlck(&first_, 9), 0) << "a writer stays off the record";
    zrtFileClose(reader.hLockFile);
    EXPECT_NE(NetRlck(&first_, 9), 0);
}

TEST_F(LockServices, AClosedHandleIsRefused) {
    DBFLOCKDESC gone = openDesc(DBF_O_READWRITE | DBF_O_SHARED);
    zrtFileClose(gone.hLockFile);
    // Nothing is opened since the close, because a new handle could take over the number and make
    // these requests valid.
    EXPECT_EQ(NetRlck(&gone, 1), 0);
    EXPECT_EQ(NetFlck(&gone), 0);
    EXPECT_EQ(NetAlck(&gone), 0);
}

}  // namespace
}  // namespace locktest
