// zdbf check --repair beside other programs: it takes the table for itself or not at all, so
// appends that others report done are never lost to it.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "child_process.h"
#include "support/run_command.h"
#include "table_check.h"
#include "workload.h"

namespace conc {
namespace {

zt::CommandResult zdbf(const std::string& args) {
    return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " --lock-timeout 0 " + args);
}

class RepairBesideOthers : public ::testing::Test {
  protected:
    void SetUp() override {
        AREA* t = zt::createTable(path_, tableFields());
        ASSERT_NE(t, nullptr);
        zt::closeArea(t);
    }
    zt::TempDir dir_;
    const std::string path_ = dir_.file("shared.dbf");
};

TEST_F(RepairBesideOthers, IsRefusedWhileAnotherProgramHasTheTableOpen) {
    ChildProcess holder({zt::buildPath("holder_helper"), path_});
    ASSERT_EQ(holder.hear(), "ready");
    ASSERT_TRUE(holder.say("append"));
    ASSERT_EQ(holder.hear(), "ok");
    // The appended record's count is not in the header yet: there is something to mend.
    const std::vector<uint8_t> before = zt::readFile(path_);
    const zt::CommandResult repair = zdbf("check --repair " + zt::shellQuote(path_));
    EXPECT_EQ(repair.status, 1);
    EXPECT_NE(repair.err.find("in use by another program"), std::string::npos) << repair.err;
    EXPECT_EQ(zt::readFile(path_), before);
    // A check only reads, beside the holder.
    const zt::CommandResult check = zdbf("check " + zt::shellQuote(path_));
    EXPECT_EQ(check.err, "");
    ASSERT_TRUE(holder.say("close"));
    holder.wait();
}

TEST_F(RepairBesideOthers, LosesNoAppendOfProgramsInSharedUse) {
    const int programs = 4, each = 150;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int w = 1; w <= programs; ++w) {
        children.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{zt::buildPath("appender_helper"), path_, std::to_string(w),
                                     std::to_string(each), "20000"}));
        ASSERT_EQ(children.back()->hear(), "ready");
    }
    for (auto& c : children) ASSERT_TRUE(c->say("go"));
    // Repairs while they append: each is refused, or runs while nobody has the table.
    for (int i = 0; i < 10; ++i) {
        const zt::CommandResult repair = zdbf("check --repair " + zt::shellQuote(path_));
        EXPECT_TRUE(repair.status == 0 || repair.status == 1) << repair.out << repair.err;
    }
    for (auto& c : children) {
        EXPECT_EQ(c->hear(60000), "done");
        EXPECT_EQ(c->wait(), 0);
    }
    std::map<std::string, int> seen;
    for (const StoredRecord& r : checkTable(path_)) ++seen[r.name];
    for (int w = 1; w <= programs; ++w)
        for (int i = 0; i < each; ++i) EXPECT_EQ(seen[recordName(w, i)], 1) << recordName(w, i);
}

}  // namespace
}  // namespace conc
