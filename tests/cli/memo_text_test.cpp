// Memo texts that the memo file cannot hold, given through each of zdbf's ways in: refused
// with one clear line, and nothing of them stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/run_command.h"
#include "support/test_host.h"

namespace {

class ZdbfMemoText : public ::testing::Test {
  protected:
    zt::CommandResult run(const std::string& args) {
        return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " --quiet " + args,
                              dir.path());
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir.file(name), std::ios::binary) << text;
    }
    zt::TempDir dir;
};

TEST_F(ZdbfMemoText, TextsHolding1AOr00AreRefusedInEveryPath) {
    ASSERT_EQ(run("create t.dbf NAME:C:5 NOTE:M").status, 0);
    ASSERT_EQ(run("append t.dbf NAME=a NOTE=kept").status, 0);
    write("cut.txt", std::string("before\x1A"
                                 "after",
                                 12));
    write("nul.txt", std::string("be\0fore", 7));
    write("rows.csv", std::string("NAME,NOTE\nb,fine\nc,\"p\x1Aq\"\n"));
    const std::vector<uint8_t> dbt = zt::readFile(dir.file("t.dbt"));
    struct Case {
        std::string args;
        const char* told;
    } cases[] = {{"memo put t.dbf 1 NOTE cut.txt", "0x1A at byte 7"},
                 {"memo put t.dbf 1 NOTE nul.txt", "0x00 at byte 3"},
                 {"append t.dbf NAME=b \"NOTE=$(printf 'x\\032y')\"", "0x1A at byte 2"},
                 {"import t.dbf rows.csv", "row 2, field NOTE"}};
    for (const Case& c : cases) {
        const zt::CommandResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.told), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(run("memo get t.dbf 1 NOTE").out, "kept") << c.args;
        EXPECT_NE(run("info t.dbf --json").out.find("\"records\": 1,"), std::string::npos);
        EXPECT_EQ(zt::readFile(dir.file("t.dbt")), dbt) << c.args;
    }
}

}  // namespace
