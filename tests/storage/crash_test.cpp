// A store survives its committer being killed at any moment: it always opens afterwards and
// holds the last committed generation (or the one whose commit was ending).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "storage_test_util.h"
#include "support/test_host.h"

using namespace st;

namespace {

uint32_t lastReported(const std::string& report) {
    auto bytes = zt::readFile(report);
    uint32_t gen = 0;
    if (bytes.size() >= 4) std::memcpy(&gen, &bytes[bytes.size() / 4 * 4 - 4], 4);
    return gen;
}

TEST(StoreCrash, KilledCommitsLeaveTheLastCommittedStore) {
    zt::TempDir dir;
    std::string path = dir.file("CRASH.DFL");
    std::string report = dir.file("report");
    {
        Stg root;
        ASSERT_EQ(createDoc(path, STGM_TRANSACTED | STGM_CREATE | STGM_READWRITE, root), 0);
        ASSERT_EQ(IStorage_Commit(root.p, 0), 0);
    }
    std::string helper = zt::buildPath("store_crash_helper");
    std::mt19937 rng(7);
    uint32_t reached = 0;
    // A slow machine (a sanitized build under load) may need longer than the kills allow to
    // get its first commit done: until one is, each round waits longer.
    useconds_t patience = 0;
    for (int round = 0; round < 60; ++round) {
        pid_t child = fork();
        if (child == 0) {
            execl(helper.c_str(), helper.c_str(), path.c_str(), report.c_str(), nullptr);
            _exit(127);
        }
        usleep(useconds_t(2000 + rng() % 40000) + patience);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "helper ended by itself: " << WEXITSTATUS(status);

        uint32_t last = lastReported(report);
        Stg root;
        ASSERT_EQ(openDoc(path, STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root), 0)
            << "round " << round;
        std::vector<uint8_t> g, payload;
        uint32_t gen = 0;
        if (getStream(root.p, "gen", g)) std::memcpy(&gen, g.data(), 4);
        // The kill may land after the rename and before the report; the store then holds one
        // generation more than reported, and the next round goes on from there.
        uint32_t floor = std::max(last, reached);
        EXPECT_TRUE(gen == floor || gen == floor + 1) << gen << " vs " << floor;
        if (gen > 0) {
            ASSERT_TRUE(getStream(root.p, "payload", payload));
            EXPECT_EQ(payload, pattern((gen * 7919u) % 300000u, gen));
        }
        reached = gen;
        if (reached == 0) patience += 20000;
    }
    EXPECT_GT(reached, 0u);  // the helper got commits done between kills
    // Temporaries of the killed committers go with the next commit.
    {
        Stg root;
        ASSERT_EQ(openDoc(path, STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root), 0);
        ASSERT_EQ(IStorage_Commit(root.p, 0), 0);
    }
    size_t files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2u);
}

}  // namespace
