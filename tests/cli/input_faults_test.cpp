// Small faults of what users type or feed: refused with a clear message, never stored as
// something else.
#include <gtest/gtest.h>

#include <fstream>

#include "support/run_command.h"
#include "support/test_host.h"

namespace {

class InputFaults : public ::testing::Test {
  protected:
    zt::CommandResult run(const std::string& args) {
        return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " --quiet " + args,
                              dir.path());
    }
    zt::TempDir dir;
};

TEST_F(InputFaults, OverlongAndSurrogateUtf8IsRefusedNotStored) {
    ASSERT_EQ(run("create t.dbf NAME:C:10").status, 0);
    // C0 AF is an overlong '/', E0 80 AF another; ED A0 80 a surrogate.
    for (const char* bytes : {"\\300\\257", "\\340\\200\\257", "\\355\\240\\200"}) {
        auto r = run(std::string("append t.dbf NAME=\"a$(printf '") + bytes + "')b\"");
        EXPECT_EQ(r.status, 1) << bytes << ": " << r.err;
        std::ofstream(dir.file("in.csv"), std::ios::binary) << "NAME\n";
        zt::runCommand(std::string("printf 'a") + bytes + "b\\n' >> in.csv", dir.path());
        EXPECT_EQ(run("import t.dbf in.csv").status, 1) << bytes;
    }
    EXPECT_EQ(run("export t.dbf").out, "NAME\r\n");
    EXPECT_EQ(run("append t.dbf NAME=a/b").status, 0);  // the plain character is fine
}

TEST_F(InputFaults, ALockTimeoutOutsideItsRangeIsAUsageError) {
    ASSERT_EQ(run("create t.dbf NAME:C:10").status, 0);
    for (const char* bad : {"nan", "-1", "-0.5", "inf", "4294968", "abc", "2s"}) {
        auto r = run(std::string("--lock-timeout ") + bad + " info t.dbf");
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("0 to 4294967"), std::string::npos) << bad << ": " << r.err;
        EXPECT_LT(r.err.size(), 200u) << r.err;
    }
    for (const char* good : {"0", "2.5", "4294967"})
        EXPECT_EQ(run(std::string("--lock-timeout ") + good + " info t.dbf").status, 0) << good;
}

}  // namespace
