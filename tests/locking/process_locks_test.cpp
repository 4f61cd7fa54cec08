// What the classic POSIX lock style adds to the system's process-wide locks so that handles of
// one process behave as with open-file-description locks.
#include <dirent.h>
#include <unistd.h>

#include "lock_fixture.h"

namespace locktest {
namespace {

constexpr uint32_t kBase = 0x80000000u;

// The count includes "." and ".." and the descriptor opendir itself uses, so only the difference
// between two calls has a meaning. It is 0 if the directory cannot be opened.
size_t openDescriptors() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

class ProcessLockStyle : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.file("bytes.dat");
        zt::writeFile(path_, std::vector<uint8_t>(100, 0));
    }
    DBFLOCKDESC openDesc(const std::string& path, uint32_t mode) {
        DBFERROR error{};
        const char* full = nullptr;
        DBFLOCKDESC d{};
        d.hLockFile = zrtFileOpen(path.c_str(), "", mode, &error, &full);
        EXPECT_GE(d.hLockFile, 0);
        d.ulLockBase = kBase;
        d.ulLockBaseLess1 = kBase - 1;
        return d;
    }

    LockTimeout noWaiting_{0};
    // The initializer switches the style while the fixture is constructed, before a test opens any
    // file, and keeps the old value for TearDown.
    uint32_t previousStyle_ = zrtSettingSet(ZRT_SET_LOCKSTYLE, ZRT_LOCKSTYLE_PROCESS);
    zt::TempDir dir_;
    std::string path_;

    void TearDown() override { zrtSettingSet(ZRT_SET_LOCKSTYLE, previousStyle_); }
};

TEST_F(ProcessLockStyle, TwoNamesOfOneFileAreOneFile) {
    // A hard link gives one inode a second path, so locks compared by path would miss the
    // conflict.
    ASSERT_EQ(link(path_.c_str(), dir_.file("other-name.dat").c_str()), 0);
    DBFLOCKDESC first = openDesc(path_, DBF_O_READWRITE | DBF_O_SHARED);
    DBFLOCKDESC second = openDesc(dir_.file("other-name.dat"), DBF_O_READWRITE | DBF_O_SHARED);
    ASSERT_NE(NetRlck(&first, 4), 0);
    // The system sees one owner, the process, and would grant this; the refusal has to come from
    // the host's own record of its handles.
    EXPECT_EQ(NetRlck(&second, 4), 0);
    zrtFileClose(first.hLockFile);
    EXPECT_NE(NetRlck(&second, 4), 0);
    zrtFileClose(second.hLockFile);
}

TEST_F(ProcessLockStyle, AReadLockStaysWhileAnotherHandleOfTheProcessHoldsIt) {
    Observer other(path_);
    DBFLOCKDESC reader = openDesc(path_, DBF_O_SHARED);
    DBFLOCKDESC secondReader = openDesc(path_, DBF_O_SHARED);
    ASSERT_NE(NetRlck(&reader, 9), 0);
    ASSERT_NE(NetRlck(&secondReader, 9), 0);
    // For the system both handles share one lock on this byte, so the first unlock must not pass
    // through to it while the second reader remains.
    NetRunl(&reader, 9);
    EXPECT_EQ(other.at(uint64_t(kBase) + 9), F_RDLCK);
    NetRunl(&secondReader, 9);
    EXPECT_EQ(other.at(uint64_t(kBase) + 9), F_UNLCK);
    zrtFileClose(reader.hLockFile);
    zrtFileClose(secondReader.hLockFile);
}

TEST_F(ProcessLockStyle, DescriptorsHeldBackCloseWithTheLastHandle) {
    const size_t before = openDescriptors();
    DBFLOCKDESC first = openDesc(path_, DBF_O_READWRITE | DBF_O_SHARED);
    DBFLOCKDESC second = openDesc(path_, DBF_O_READWRITE | DBF_O_SHARED);
    ASSERT_NE(NetAlck(&second), 0);
    // POSIX drops all of a process's locks on a file when any of its descriptors for that file
    // closes, so this close succeeds but the descriptor stays open.
    EXPECT_EQ(zrtFileClose(first.hLockFile), 0);
    EXPECT_EQ(openDescriptors(), before + 2) << "closing it would drop the other's locks";
    // Created after the count above, so its own descriptor enters only the last one.
    Observer other(path_);
    EXPECT_EQ(other.at(kBase), F_WRLCK);
    // The last close releases both descriptors: before + 3 falls to before + 1.
    EXPECT_EQ(zrtFileClose(second.hLockFile), 0);
    EXPECT_EQ(openDescriptors(), before + 1) << "only the observer's is left";
}

}  // namespace
}  // namespace locktest
