// Memo texts that the memo file cannot hold, given through each of zdbf's ways in: refused
// with one clear line, and nothing of them stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "support/run_command.h"
#include "support/test_host.h"

namespace {

// Runs the built zdbf in a temporary folder and judges it by exit status, output and the files it
// leaves. One test feeds it texts holding 0x1A or 0x00 and expects table and memo file to stay as
// they were, the next stores such texts under two other memo layouts and reads them back, and the
// last gives it less memory than a large text needs. Each test gets a folder of its own and so
// creates t.dbf first.
class ZdbfMemoText : public ::testing::Test {
  protected:
    // args reaches the shell unquoted, so a test can use $(printf ...) and its own quotes; only
    // the program's path is quoted.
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
    // The literal is split because \x1A followed by the a of "after" would be read as one longer
    // hex escape. The 0x1A is at offset 6, which the message counts from 1 as byte 7.
    write("cut.txt", std::string("before\x1A"
                                 "after",
                                 12));
    write("nul.txt", std::string("be\0fore", 7));
    // Row 1 is valid and only row 2 is refused, so the record count checked below also shows that
    // b was not left behind.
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

// Level-4 DBT and FPT texts carry their length: the same bytes are stored through every way
// in and read back exact.
TEST_F(ZdbfMemoText, TextsHolding1AOr00AreKeptWhereTheMemoFileGivesTheirLength) {
    write("rows.jsonl", "{\"NAME\":\"c\",\"NOTE\":\"p\\u0000q\\u001ar\"}\n");
    write("rows.csv", std::string("NAME,NOTE\nd,\"s\x1At\"\n"));
    for (const char* layout : {"fpt-memo", "level4"}) {
        SCOPED_TRACE(layout);
        ASSERT_EQ(
            run(std::string("create t.dbf NAME:C:5 NOTE:M --force --layout ") + layout).status, 0);
        // Here C++ turns \032 into the byte 0x1A itself and printf passes it on; the refusal test
        // writes \\032 and lets printf make the byte.
        ASSERT_EQ(run("append t.dbf NAME=a \"NOTE=$(printf 'x\032y')\"").status, 0);
        ASSERT_EQ(run("append t.dbf NAME=b").status, 0);
        const zt::CommandResult update = run("update t.dbf 2 \"NOTE=$(printf 'u\032v')\"");
        ASSERT_EQ(update.status, 0) << update.err;
        ASSERT_EQ(run("import t.dbf rows.jsonl --format jsonl").status, 0);
        ASSERT_EQ(run("import t.dbf rows.csv").status, 0);
        // In record order: append, update, JSON Lines, CSV. The lengths are needed because a
        // string built from the third text alone would end at its 0x00, after p.
        const char* texts[] = {"x\x1Ay", "u\x1Av", "p\0q\x1Ar", "s\x1At"};
        const size_t lengths[] = {3, 3, 5, 3};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(run("memo get t.dbf " + std::to_string(i + 1) + " NOTE").out,
                      std::string(texts[i], lengths[i]))
                << "record " << i + 1;
    }
}

TEST_F(ZdbfMemoText, ATextThatDoesNotFitInMemoryIsAnErrorNamingRecordAndField) {
#ifdef ZEPHDBF_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    ASSERT_EQ(run("create t.dbf NAME:C:5 NOTE:M").status, 0);
    ASSERT_EQ(run("append t.dbf NAME=a").status, 0);
    write("big.txt", std::string(64u << 20, 'x'));
    ASSERT_EQ(run("memo put t.dbf 1 NOTE big.txt").status, 0);
    std::remove(dir.file("big.txt").c_str());
    // zdbf itself takes some 20 MB of address space: with 60 MB the driver cannot hold the
    // text, with 100 MB it can but its copy as UTF-8 does not fit.
    for (const char* limit : {"61440", "102400"}) {
        // ulimit -v counts KiB: 61440 is 60 MiB, less than the 64 MiB text, and 102400 is 100 MiB,
        // less than two copies of it.
        for (const char* command :
             {"memo get t.dbf 1 NOTE -o out.txt", "get t.dbf 1", "get t.dbf 1 --json",
              "export t.dbf -o out.csv", "export t.dbf --format jsonl -o out.jsonl"}) {
            const zt::CommandResult r =
                zt::runCommand(std::string("ulimit -v ") + limit + "; " +
                                   zt::shellQuote(zt::buildPath("zdbf")) + " --quiet " + command,
                               dir.path());
            EXPECT_EQ(r.status, 1) << limit << " " << command;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find("record 1, field NOTE"), std::string::npos)
                << limit << " " << command << "\n"
                << r.err;
            // The bound is not zero, so a short output may pass, but no longer piece of the text
            // can.
            EXPECT_LT(r.out.size(), 100u) << "no empty or partial value printed";
        }
    }
}

}  // namespace
