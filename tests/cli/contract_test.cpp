// Lines of zdbf's contract that no other test holds: options after the command, info's JSON
// and its reading of the header's year byte, sort's scope and stability, zap's memo file, and
// how export writes blank, overflowing and object values.
#include <sys/stat.h>

#include <ctime>

#include "cli/zdbf_fixture.h"

namespace {

using Contract = zt::ZdbfFolder;

TEST_F(Contract, GlobalOptionsGoBeforeOrAfterTheCommand) {
    ok("create t.dbf NAME:C:5");
    ok("append t.dbf NAME=a");
    EXPECT_EQ(ok("export t.dbf --shared --readonly"), "NAME\r\na\r\n");
    EXPECT_EQ(ok("--shared export --readonly t.dbf --lock-timeout 1"), "NAME\r\na\r\n");
    // --readonly turns a writing command into a usage error, status 2. The export that follows
    // lists only a, which also shows that b was not appended.
    EXPECT_EQ(run("append t.dbf NAME=b --readonly").status, 2);
    EXPECT_EQ(ok("export t.dbf --codepage 866"), "NAME\r\na\r\n");
}

TEST_F(Contract, InfoJsonNamesEveryFactAndReadsBothFormsOfTheYearByte) {
    ok("create t.dbf NAME:C:5 AMOUNT:N:8:2 NOTES:M PIC:O");
    std::vector<uint8_t> b = bytes("t.dbf");
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    gmtime_r(&now, &today);
    EXPECT_EQ(int(b[1]), today.tm_year);  // the year - 1900, as other software reads it
    // Byte 1 stands for 1900 + 126 = 2026, bytes 2 and 3 for month and day. Without a fixed date
    // the expected last_update would change daily.
    b[1] = 126;
    b[2] = 3;
    b[3] = 9;
    put("t.dbf", b);
    // The whole text is compared, so key order and spacing count too. Offsets start at 1, after
    // the record's deletion mark: 1 + 5 = 6, 6 + 8 = 14, 14 + 10 = 24, and 24 + 10 = 34 is the
    // record length.
    EXPECT_EQ(ok("info t.dbf --json"),
              "{\n  \"file\": \"t.dbf\",\n  \"version\": 131,\n"
              "  \"layout\": \"standard with DBT memo file\",\n  \"last_update\": \"2026-03-09\",\n"
              "  \"records\": 0,\n  \"header_length\": 162,\n  \"record_length\": 34,\n"
              "  \"language_byte\": 3,\n  \"codepage\": 1252,\n  \"ansi\": true,\n"
              "  \"memo\": true,\n  \"object_store\": true,\n  \"fields\": [\n"
              "    {\n      \"name\": \"NAME\",\n      \"type\": \"C\",\n      \"length\": 5,\n"
              "      \"decimals\": 0,\n      \"offset\": 1\n    },\n"
              "    {\n      \"name\": \"AMOUNT\",\n      \"type\": \"N\",\n      \"length\": 8,\n"
              "      \"decimals\": 2,\n      \"offset\": 6\n    },\n"
              "    {\n      \"name\": \"NOTES\",\n      \"type\": \"M\",\n      \"length\": 10,\n"
              "      \"decimals\": 0,\n      \"offset\": 14\n    },\n"
              "    {\n      \"name\": \"PIC\",\n      \"type\": \"O\",\n      \"length\": 10,\n"
              "      \"decimals\": 0,\n      \"offset\": 24\n    }\n  ]\n}\n");
    // Other software writes the year in two digits: 0-79 is 20xx, 80-99 19xx.
    for (const auto& [byte, year] : {std::pair{26, "2026"}, std::pair{99, "1999"},
                                     std::pair{0, "2000"}, std::pair{79, "2079"}}) {
        b[1] = uint8_t(byte);
        put("t.dbf", b);
        EXPECT_NE(ok("info t.dbf --json").find(std::string("\"") + year + "-03-09\""),
                  std::string::npos)
            << byte;
    }
}

TEST_F(Contract, SortTakesItsScopeAndKeepsEqualKeysInOrder) {
    ok("create s.dbf K:C:2 SEQ:N:3 NOTE:M");
    // SEQ will equal the record number, so the SEQ order of the target shows where each record
    // went. Equal keys must keep the lower SEQ first: a is 2,4,6, b is 1,3 and c is 5.
    const char* rows[] = {"b", "a", "b", "a", "c", "a"};
    for (int i = 0; i < 6; ++i)
        ok(std::string("append s.dbf K=") + rows[i] + " SEQ=" + std::to_string(i + 1) +
           " NOTE=memo" + std::to_string(i + 1));
    struct Case {
        std::string options;
        const char* seqs;  // SEQ of the target's records, in order
    };
    // --while ends the scope at the first record that fails: record 5 holds c, so record 6 is left
    // out although its key is a. --start and --next count source records, not sorted ones, so 2
    // and 2 take records 2 and 3.
    for (const Case& c :
         {Case{"", "2,4,6,1,3,5"}, Case{"--for \"SEQ > 2\"", "4,6,3,5"},
          Case{"--while \"K != 'c'\"", "2,4,1,3"}, Case{"--start 3", "4,6,3,5"},
          Case{"--next 3", "2,1,3"}, Case{"--start 2 --next 2", "2,3"}, Case{"--record 4", "4"}}) {
        ok("sort s.dbf o.dbf --key K --force " + c.options);
        std::string seqs;
        const std::string out = ok("export o.dbf --fields SEQ");
        // A value lies between the line feed that ends the row before it and its own carriage
        // return. The last line feed has nothing after it and ends the loop.
        for (size_t at = out.find('\n'); at + 1 < out.size(); at = out.find('\n', at + 1))
            seqs += (seqs.empty() ? "" : ",") + out.substr(at + 1, out.find('\r', at) - at - 1);
        EXPECT_EQ(seqs, c.seqs) << c.options;
    }
    ok("sort s.dbf o.dbf --key K:desc --force");
    EXPECT_EQ(ok("get o.dbf 1 NOTE SEQ"), "NOTE=memo5\nSEQ=5\n");  // memo texts come along
}

TEST_F(Contract, GetJsonKeepsEveryDigit) {
    ok("create t.dbf X:N:25:2 Y:N:6:2");
    ok("append t.dbf X=12345678901234567.25 Y=-7");
    // A double of this size moves in steps of 2 and could hold neither the final 7 nor the .25, so
    // the digits must not pass through one.
    EXPECT_EQ(ok("get t.dbf 1 --json"), "{\"X\":12345678901234567.25,\"Y\":-7.0}\n");
}

TEST_F(Contract, ZapEmptiesTheMemoFile) {
    ok("create t.dbf NAME:C:5 NOTES:M");
    const auto emptyMemo = bytes("t.dbt");
    ok("append t.dbf NAME=a NOTES=" + std::string(2000, 'x'));
    // If the append had not made the file grow, the comparison after zap would prove nothing.
    EXPECT_GT(bytes("t.dbt").size(), emptyMemo.size());
    ok("zap t.dbf");
    EXPECT_EQ(bytes("t.dbt"), emptyMemo);
    EXPECT_EQ(ok("export t.dbf"), "NAME,NOTES\r\n");
}

TEST_F(Contract, ExportWritesBlanksOverflowAndObjectsAsTheContractSays) {
    ok("create t.dbf NAME:C:6 N:N:4 OK:L PIC:O");
    ok("append t.dbf NAME=a N=1 OK=t");
    ok("append t.dbf NAME=b");
    write("pic.bin", "bytes");
    ok("object put t.dbf 1 PIC pic.bin --type Picture");
    // Other software's bytes: a number that overflowed its width and an unknown logical.
    std::vector<uint8_t> b = bytes("t.dbf");
    // Bytes 8 and 9 hold the header length, low byte first. One record of 22 bytes further on is
    // the second: a header of 162 bytes gives 184. The 22 must follow the field list above.
    const size_t second = b[8] + 256 * b[9] + 22;  // record length 1 + 6 + 4 + 1 + 10
    // Seven bytes in, past the deletion mark and NAME, four stars fill N and the question mark
    // fills OK. A longer text would run into PIC.
    std::copy_n("****?", 5, b.begin() + long(second) + 7);
    put("t.dbf", b);
    EXPECT_EQ(ok("export t.dbf"), "NAME,N,OK,PIC\r\na,1,true,Picture\r\nb,,,\r\n");
    EXPECT_EQ(ok("export t.dbf --format jsonl"),
              "{\"NAME\":\"a\",\"N\":1,\"OK\":true,\"PIC\":\"Picture\"}\n"
              "{\"NAME\":\"b\",\"N\":null,\"OK\":null,\"PIC\":\"\"}\n");
}

TEST_F(Contract, EveryFailureNamesItsFile) {
    ok("create t.dbf NAME:C:5 M:M P:O");
    ok("append t.dbf NAME=a");
    struct Case {
        const char* args;
        const char* says;
    };
    for (const Case& c : {
             Case{"object get t.dbf 1 P", "zdbf: t.dbf: record 1, field P, holds no object\n"},
             Case{"export t.dbf --for \"NOPE = 1\"", "no field NOPE in t.dbf"},
             Case{"sort t.dbf u.dbf --key NAME --for \"NOPE = 1\"", "no field NOPE in t.dbf"},
             Case{"memo put t.dbf 1 M nothere", "cannot read nothere: No such file or directory"},
             Case{"export t.dbf -o /nonexistent/x.csv",
                  "cannot write /nonexistent/x.csv: No such file or directory"},
             Case{"export t.dbf --format table -o /nonexistent/x", "cannot write /nonexistent/x"},
             Case{"get t.dbf 5", "t.dbf has no record 5 (it has 1)"},
             Case{"info nothere.dbf", "nothere.dbf"},
         }) {
        zt::CommandResult r = run(c.args);
        // Any non-zero status will do here; what these cases hold is the wording.
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    }
}

}  // namespace
