// Share modes emulated with open-file-description locks: between two handles of one process
// and between two processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/test_host.h"

namespace {

constexpr uint32_t kExclusive = DBF_O_READWRITE | DBF_O_EXCLUSIVE;
constexpr uint32_t kExclusiveReadOnly = DBF_O_EXCLUSIVE;
constexpr uint32_t kShared = DBF_O_READWRITE | DBF_O_SHARED;
constexpr uint32_t kSharedReadOnly = DBF_O_SHARED;
constexpr uint32_t kCreate = DBF_O_CREATE;

int32_t openFile(const std::string& path, uint32_t mode, DBFERROR* error = nullptr) {
    DBFERROR local{};
    const char* full = nullptr;
    return zrtFileOpen(path.c_str(), "", mode, error != nullptr ? error : &local, &full);
}

struct ShareCase {
    uint32_t first;
    uint32_t second;
    bool allowed;
};

const ShareCase kCases[] = {
    {kShared, kShared, true},
    {kShared, kSharedReadOnly, true},
    {kSharedReadOnly, kShared, true},
    {kShared, kExclusive, false},
    {kShared, kExclusiveReadOnly, false},
    {kSharedReadOnly, kCreate, false},
    {kExclusive, kShared, false},
    {kExclusive, kSharedReadOnly, false},
    {kExclusive, kExclusive, false},
    {kExclusiveReadOnly, kExclusiveReadOnly, false},
    {kExclusiveReadOnly, kShared, false},
    {kCreate, kShared, false},
};

TEST(ShareModes, TwoHandlesOfOneProcess) {
    zt::TempDir dir;
    std::string path = dir.file("T.DBF");
    for (const ShareCase& c : kCases) {
        zt::writeFile(path, {'d', 'a', 't', 'a'});
        int32_t first = openFile(path, c.first);
        ASSERT_GT(first, 0) << c.first;
        DBFERROR error{};
        int32_t second = openFile(path, c.second, &error);
        EXPECT_EQ(second > 0, c.allowed) << c.first << " then " << c.second;
        if (second > 0) {
            EXPECT_EQ(zrtFileClose(second), 0);
        } else {
            EXPECT_EQ(error.uiOsCode, static_cast<uint32_t>(EBUSY));
            EXPECT_EQ(error.uiGenCode, c.second == kCreate ? 20u : 21u);
        }
        EXPECT_EQ(zrtFileClose(first), 0);
        // A refused create leaves the file as it was.
        if (c.first != kCreate) {
            EXPECT_EQ(zt::readFile(path).size(), 4u);
        }
        // Once the first handle is closed, any open succeeds.
        int32_t again = openFile(path, c.second);
        EXPECT_GT(again, 0);
        zrtFileClose(again);
    }
}

// Holds the first mode in a child process while the parent tries the second.
TEST(ShareModes, TwoProcesses) {
    zt::TempDir dir;
    std::string path = dir.file("T.DBF");
    zt::writeFile(path, {'d', 'a', 't', 'a'});
    for (const ShareCase& c : kCases) {
        if (c.first == kCreate) continue;
        int ready[2], done[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(done), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int32_t h = openFile(path, c.first);
            char byte = h > 0 ? 'y' : 'n';
            (void)!write(ready[1], &byte, 1);
            (void)!read(done[0], &byte, 1);
            _exit(h > 0 ? 0 : 1);
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        ASSERT_EQ(byte, 'y');
        int32_t second = openFile(path, c.second);
        EXPECT_EQ(second > 0, c.allowed) << c.first << " then " << c.second;
        if (second > 0) zrtFileClose(second);
        ASSERT_EQ(write(done[1], &byte, 1), 1);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
    }
}

}  // namespace
