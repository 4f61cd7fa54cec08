// zdbf reads and writes the layouts other software makes: a level-4 memo file, and level-7
// tables, which it reads and never writes.
#include <gtest/gtest.h>

#include <fstream>

#include "support/level4_memo.h"
#include "support/level7_table.h"
#include "zdbf_fixture.h"

namespace {

using OtherLayouts = zt::ZdbfFolder;

// Replaces one memo text by a longer one, then reads both records again: the other record's text
// must survive the write.
TEST_F(OtherLayouts, Level4MemoTextsReadAndWritten) {
    zt::writeLevel4MemoTable(dir.file("t"));
    EXPECT_EQ(run("memo get t.dbf 1 NOTES").out, zt::kLevel4Texts[0]);
    EXPECT_EQ(run("memo get t.dbf 2 NOTES").out, zt::kLevel4Texts[1]);
    const std::string longer(1500, 'z');
    std::ofstream(dir.file("long.txt"), std::ios::binary) << longer;
    ASSERT_EQ(run("memo put t.dbf 2 NOTES long.txt").status, 0);
    EXPECT_EQ(run("memo get t.dbf 2 NOTES").out, longer);
    EXPECT_EQ(run("memo get t.dbf 1 NOTES").out, zt::kLevel4Texts[0]);
}

// Descending order swaps the two records, so each memo text must follow its record into the new
// memo file, which has to be level 4 like the source.
TEST_F(OtherLayouts, SortGivesALevel4TableALevel4MemoFile) {
    zt::writeLevel4MemoTable(dir.file("t"));
    ASSERT_EQ(run("sort t.dbf s.dbf --key NAME:desc").status, 0);
    const std::vector<uint8_t> dbf = bytes("s.dbf"), dbt = bytes("s.dbt");
    EXPECT_EQ(dbf[0], 0x8B);
    // Stops the test before the lines below index past the end: 512 bytes of header block and the
    // 8 bytes that precede a level-4 text.
    ASSERT_GE(dbt.size(), 512u + 8);
    EXPECT_EQ(dbt[20] | dbt[21] << 8, 512) << "the header states its block size";
    // Block 1 starts at 512. A level-4 text opens with FF FF 08 00 and then its length; two of the
    // marker's bytes are enough to tell the layout.
    EXPECT_EQ(dbt[512], 0xFF);
    EXPECT_EQ(dbt[514], 0x08);
    EXPECT_EQ(run("memo get s.dbf 1 NOTES").out, zt::kLevel4Texts[1]);
    EXPECT_EQ(run("memo get s.dbf 2 NOTES").out, zt::kLevel4Texts[0]);
}

// Uses blocks of 1024 bytes, so a zap that rebuilt the file with 512-byte blocks would fail on
// both the file size and the size stated in the header.
TEST_F(OtherLayouts, ZapEmptiesALevel4MemoFileInItsOwnLayout) {
    zt::writeLevel4MemoTable(dir.file("t"), 1024);
    ASSERT_EQ(run("zap t.dbf").status, 0);
    std::vector<uint8_t> dbt = bytes("t.dbt");
    ASSERT_EQ(dbt.size(), 1024u) << "the header block alone";
    // The first four bytes, low byte first, give the next free block. With only the header left
    // that is block 1, which is where the append below must put its text.
    EXPECT_EQ(dbt[0] | dbt[1] << 8 | dbt[2] << 16 | dbt[3] << 24, 1);
    EXPECT_EQ(dbt[20] | dbt[21] << 8, 1024) << "the block size stays";
    ASSERT_EQ(run("append t.dbf NAME=new NOTES=after").status, 0);
    EXPECT_EQ(run("memo get t.dbf 1 NOTES").out, "after");
    // dbt is a copy taken before the append, so the file is read again. Block 1 now begins at 1 *
    // 1024.
    dbt = bytes("t.dbt");
    ASSERT_GE(dbt.size(), 1024u + 8);
    EXPECT_EQ(dbt[1024], 0xFF);
    EXPECT_EQ(dbt[1026], 0x08);
}

TEST_F(OtherLayouts, Level7TablesAreNamedExportedAndChecked) {
    zt::writeLevel7Table(dir.file("l7"), true);
    const std::string info = ok("info l7.dbf");
    EXPECT_NE(info.find("level 7 with level-4 DBT memo file (read only)"), std::string::npos)
        << info;
    EXPECT_NE(info.find(std::string(zt::kLevel7LongName) + " N 8.2"), std::string::npos) << info;
    EXPECT_NE(info.find("STAMP      @ 8"), std::string::npos) << info;
    EXPECT_NE(info.find("language driver: DBWINUS0\n"), std::string::npos) << info;
    EXPECT_NE(ok("info l7.dbf --json").find("\"language_driver\": \"DBWINUS0\""),
              std::string::npos);
    // The last record is blank in all ten fields, hence nine commas and nothing else. CNT in the
    // second record is the largest 32-bit signed value, which would show a slip in decoding the
    // sign.
    const std::string csv = ok("export l7.dbf");
    EXPECT_EQ(csv, "NAME," + std::string(zt::kLevel7LongName) +
                       ",DAY,OK,CNT,ID,STAMP,AMOUNT,NOTES,PIC\r\n"
                       "alpha,12.50,2024-01-31,true,-5,1,2024-01-31T13:14:15.678,1.5," +
                       zt::kLevel7Memo +
                       ",\r\n"
                       "beta,-3.00,1999-12-31,false,2147483647,2,1999-12-31T00:00:00.000,-2.25,,"
                       // level7Binary() in base64
                       "AAUKDxQZHiMoLTI3PEFGS1BVWl9kaW5zeH2Ch4yRlpugpaqvtLm+w8jN0tfc4ebr8PX6/w=="
                       "\r\n"
                       ",,,,,,,,,\r\n");
    const std::string json = ok("export l7.dbf --format jsonl");
    EXPECT_NE(json.find("\"CNT\":2147483647,\"ID\":2,\"STAMP\":\"1999-12-31T00:00:00.000\","
                        "\"AMOUNT\":-2.25"),
              std::string::npos)
        << json;
    // JSON can tell a blank number or timestamp from a value, so the fields that are empty in the
    // CSV must be null here, not 0 or an empty string.
    EXPECT_NE(json.find("\"CNT\":null,\"ID\":null,\"STAMP\":null,\"AMOUNT\":null"),
              std::string::npos)
        << json;
    // The fields come in the order asked for; in the table STAMP stands before AMOUNT.
    EXPECT_EQ(ok("get l7.dbf 1 AMOUNT STAMP"), "AMOUNT=1.5\nSTAMP=2024-01-31T13:14:15.678\n");
    EXPECT_EQ(ok("check l7.dbf"), "l7.dbf: no problems found\n");
}

// Level 7's O is a double, not an object: a REAL column, as I and + are INTEGER ones.
TEST_F(OtherLayouts, Level7KindsExportToSqliteAsNumbers) {
    zt::writeLevel7Table(dir.file("l7"), false);
    ok("export l7.dbf --format sqlite -o db.sqlite");
    // typeof gives the storage class of each value, so a number stored as text would show up even
    // though it prints the same. The blank record must hold real nulls, which Python prints as
    // None.
    const zt::CommandResult r = zt::runCommand(
        "python3 -c " + zt::shellQuote("import sqlite3\n"
                                       "c = sqlite3.connect('db.sqlite')\n"
                                       "for row in c.execute('SELECT typeof(CNT), typeof(ID), "
                                       "typeof(AMOUNT), CNT, ID, AMOUNT, STAMP FROM l7'):\n"
                                       "    print(*row)"),
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "integer integer real -5 1 1.5 2024-01-31T13:14:15.678\n"
              "integer integer real 2147483647 2 -2.25 1999-12-31T00:00:00.000\n"
              "null null null None None None None\n");
}

TEST_F(OtherLayouts, Level7CheckFindsABadTimestamp) {
    std::vector<uint8_t> table = zt::writeLevel7Table(dir.file("l7"), false);
    // Header and record length are 16-bit values stored low byte first. Skipping the header and
    // one whole record leads to the second record, and 36 bytes into it lies STAMP.
    const size_t header = table[8] | table[9] << 8, record = table[10] | table[11] << 8;
    // A day has 24 * 60 * 60 * 1000 = 86400000 milliseconds, so the last valid time is 86399999
    // and this is the smallest value that is too large.
    const std::string late = zt::level7Timestamp(2451545, 86400000);  // past the day
    std::copy(late.begin(), late.end(), table.begin() + long(header + record + 36));
    put("l7.dbf", table);
    const zt::CommandResult r = run("check l7.dbf");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("STAMP"), std::string::npos) << r.out << r.err;
}

// The table is written once and compared after each command, so a failure names the first command
// that changed a byte.
TEST_F(OtherLayouts, EveryWriteToALevel7TableIsRefusedAndChangesNoByte) {
    const std::vector<uint8_t> table = zt::writeLevel7Table(dir.file("l7"), true);
    const std::vector<uint8_t> memo = bytes("l7.dbt");
    ok("create std.dbf NAME:C:10");
    write("memo.txt", "new text");
    write("rows.csv", "NAME\nnew\n");
    // The sort differs from the rest: l7.dbf is its output, not its input, and std.dbf is there
    // only to give it a readable source.
    const char* commands[] = {
        "append l7.dbf NAME=new",
        "update l7.dbf 1 NAME=new",
        "delete l7.dbf 1",
        "recall l7.dbf 1",
        "pack l7.dbf",
        "zap l7.dbf",
        "memo put l7.dbf 1 NOTES memo.txt",
        "import l7.dbf rows.csv",
        "check --repair l7.dbf",
        "sort std.dbf l7.dbf --key NAME",
    };
    for (const char* command : commands) {
        const zt::CommandResult r = run(command);
        EXPECT_NE(r.status, 0) << command;
        // Either reason will do, since the sort may be refused because its target exists before
        // anything looks at that file's level.
        EXPECT_TRUE(r.err.find("level 7") != std::string::npos ||
                    r.err.find("exists") != std::string::npos)
            << command << ": " << r.err;
        EXPECT_EQ(bytes("l7.dbf"), table) << command;
        EXPECT_EQ(bytes("l7.dbt"), memo) << command;
    }
}

}  // namespace
