// A table that another program has open: commands wait for it up to the lock timeout, then
// say that it is in use and what to do.
#include <gtest/gtest.h>

#include "support/holding_process.h"
#include "support/run_command.h"
#include "support/test_host.h"

namespace {

// Holds a table of three records, the second marked deleted so that a pack has something to
// remove.
class TableInUse : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(run("create t.dbf NAME:C:10").status, 0);
        for (const char* name : {"a", "b", "c"})
            ASSERT_EQ(run("append t.dbf NAME=" + std::string(name)).status, 0);
        ASSERT_EQ(run("delete t.dbf 2").status, 0);
    }
    zt::CommandResult run(const std::string& args) {
        return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " --quiet " + args,
                              dir.path());
    }
    // Another program with the table open in shared mode.
    zt::HoldingProcess sharedUser(int closeAfterMs = -1) {
        const std::string path = dir.file("t.dbf");
        return zt::HoldingProcess(
            [path]() -> std::function<void()> {
                AREA* t = zt::openTable(path, true);
                // An empty function reports that the table could not be opened; the tests check
                // holding() before going on.
                if (t == nullptr) return {};
                return [t] { zt::closeArea(t); };
            },
            closeAfterMs);
    }
    zt::TempDir dir;
};

TEST_F(TableInUse, SaysSoAndWhatToDo) {
    auto other = sharedUser();
    ASSERT_TRUE(other.holding());
    struct Case {
        const char* args;
        const char* advice;
    };
    for (const Case& c : {Case{"pack t.dbf", "pack needs the table for itself"},
                          Case{"zap t.dbf", "zap needs the table for itself"},
                          Case{"update t.dbf 1 NAME=x", "add --shared to work beside it"},
                          Case{"get t.dbf 1", "add --shared to work beside it"}}) {
        // A timeout of 0 makes the command give up at once, as the other process does not let go
        // during this test.
        auto r = run(std::string("--lock-timeout 0 ") + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find("t.dbf: in use by another program; "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.advice), std::string::npos) << r.err;
        // The line feed in the searched text makes sure that nothing follows the codes.
        EXPECT_NE(r.err.find("(1101/21)\n"), std::string::npos) << "the codes end the line";
    }
    // Both sides are in shared mode now, so a change and a read succeed while the table is still
    // held.
    EXPECT_EQ(run("--shared update t.dbf 1 NAME=x").status, 0);
    EXPECT_EQ(run("--shared export t.dbf --format jsonl").status, 0);
}

TEST_F(TableInUse, ACommandWaitsForTheOtherProgramToLetGo) {
    // The table is released after 300 ms, far below the 60 seconds allowed, so the pack succeeds
    // only by waiting.
    auto other = sharedUser(300);
    ASSERT_TRUE(other.holding());
    auto r = run("--lock-timeout 60 pack t.dbf");
    EXPECT_EQ(r.status, 0) << r.err;
    // Record b is gone, which shows that the pack really ran.
    EXPECT_EQ(run("export t.dbf --format jsonl").out, "{\"NAME\":\"a\"}\n{\"NAME\":\"c\"}\n");
}

}  // namespace
