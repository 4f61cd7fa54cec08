// Share modes emulated with a lock on one byte: between two handles of one process and between
// two processes, and an open that waits for another program to let go.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "support/holding_process.h"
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

using zt::LockTimeout;

// Another program that has the file open in a mode.
zt::HoldingProcess holder(const std::string& path, uint32_t mode, int closeAfterMs = -1) {
    return zt::HoldingProcess(
        [&]() -> std::function<void()> {
            int32_t h = openFile(path, mode);
            if (h <= 0) return {};
            return [h] { zrtFileClose(h); };
        },
        closeAfterMs);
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
    LockTimeout noWaiting(0);
    zt::TempDir dir;
    std::string path = dir.file("T.DBF");
    zt::writeFile(path, {'d', 'a', 't', 'a'});
    for (const ShareCase& c : kCases) {
        if (c.first == kCreate) continue;
        auto other = holder(path, c.first);
        ASSERT_TRUE(other.holding());
        DBFERROR error{};
        int32_t second = openFile(path, c.second, &error);
        EXPECT_EQ(second > 0, c.allowed) << c.first << " then " << c.second;
        if (second > 0) zrtFileClose(second);
        if (!c.allowed) {
            EXPECT_EQ(error.uiOsCode, static_cast<uint32_t>(EBUSY));
        }
    }
}

TEST(ShareModes, AnOpenWaitsUntilTheOtherProgramLetsGo) {
    LockTimeout patient(60000);
    zt::TempDir dir;
    std::string path = dir.file("T.DBF");
    zt::writeFile(path, {'d', 'a', 't', 'a'});
    for (uint32_t mode : {kExclusive, kShared, kCreate}) {
        auto other = holder(path, kExclusive, 200);
        ASSERT_TRUE(other.holding());
        int32_t h = openFile(path, mode);
        EXPECT_GT(h, 0) << mode;
        zrtFileClose(h);
    }
}

TEST(ShareModes, AnOpenGivesUpAtTheLockTimeout) {
    LockTimeout brief(50);
    zt::TempDir dir;
    std::string path = dir.file("T.DBF");
    zt::writeFile(path, {'d', 'a', 't', 'a'});
    auto other = holder(path, kShared);
    ASSERT_TRUE(other.holding());
    DBFERROR error{};
    EXPECT_EQ(openFile(path, kCreate, &error), -1);
    EXPECT_EQ(error.uiOsCode, static_cast<uint32_t>(EBUSY));
    EXPECT_EQ(zt::readFile(path).size(), 4u) << "a refused create leaves the file alone";
}

// Calls of the host come one at a time, so a handle of this process cannot let go while an
// open waits for it: the open answers at once instead of at the end of the lock timeout.
TEST(ShareModes, AnOpenDoesNotWaitForAHandleOfItsOwnProcess) {
    LockTimeout patient(60000);
    zt::TempDir dir;
    std::string path = dir.file("T.DBF");
    zt::writeFile(path, {'d', 'a', 't', 'a'});
    int32_t first = openFile(path, kShared);
    ASSERT_GT(first, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(openFile(path, kExclusive), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    zrtFileClose(first);
}

}  // namespace
