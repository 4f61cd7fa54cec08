// zdbf driven as a user would: exit status, output, error line and the files it leaves.
#include <gtest/gtest.h>

#include <fstream>

#include "support/run_command.h"
#include "support/test_host.h"

namespace {

// Runs the built zdbf program through the shell and judges it from outside: exit status, standard
// output, error text and the raw bytes of the files it leaves. The fixture holds one folder, which
// is the working directory of the commands and the place its file helpers read and write, so a
// bare name like t.dbf means the same file to both. Tests build up state command by command, so
// their order matters: a later expectation relies on the records, deletions and damage left by
// earlier steps. Googletest makes a new fixture for each test, so no state passes between tests.
class Zdbf : public ::testing::Test {
  protected:
    // The arguments reach the shell unquoted, so a test must quote values with spaces itself, as
    // in NOTES='long text'. Only the program's path is quoted here.
    zt::CommandResult run(const std::string& args) {
        return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " --quiet " + args,
                              dir.path());
    }
    // Runs a command that must succeed and gives its standard output.
    std::string ok(const std::string& args) {
        auto r = run(args);
        // A failed expectation does not stop the test, so later steps still run after a command
        // that failed; the first failure reported is the one to read.
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        return r.out;
    }
    void write(const std::string& name, const std::string& text) {
        // Binary mode keeps line ends and control bytes exactly as the test spells them.
        std::ofstream(dir.file(name), std::ios::binary) << text;
    }
    std::vector<uint8_t> bytes(const std::string& name) { return zt::readFile(dir.file(name)); }
    zt::TempDir dir;
};

TEST_F(Zdbf, CreateAppendGetUpdateExportRoundTrip) {
    ok("create t.dbf NAME:C:10 AMOUNT:N:8:2 BORN:D OK:L NOTES:M");
    // 3.456 goes into a field with two decimals, so it is stored rounded and reads back as 3.46.
    EXPECT_EQ(ok("append t.dbf NAME=Zoë AMOUNT=3.456 BORN=2024-01-31 OK=y NOTES='long text'"),
              "record 1 appended\n");
    EXPECT_EQ(ok("append t.dbf NAME=Bo"), "record 2 appended\n");
    ok("update t.dbf 2 AMOUNT=-7 BORN=20240229 OK=false");
    EXPECT_EQ(ok("get t.dbf 1 --json"),
              "{\"NAME\":\"Zoë\",\"AMOUNT\":3.46,\"BORN\":\"2024-01-31\",\"OK\":true,"
              "\"NOTES\":\"long text\"}\n");
    EXPECT_EQ(ok("export t.dbf --fields NAME,AMOUNT,BORN,OK"),
              "NAME,AMOUNT,BORN,OK\r\nZoë,3.46,2024-01-31,true\r\nBo,-7.00,2024-02-29,false\r\n");
    // The filter uses AMOUNT although only NAME is exported, and the field is asked for in lower
    // case but printed as the table spells it. _recno is 2, the record's place in the table and
    // not in the output.
    EXPECT_EQ(ok("export t.dbf --format jsonl --fields name --for \"AMOUNT < 0\" --recno"),
              "{\"_recno\":2,\"NAME\":\"Bo\"}\n");
    // The table's own bytes: cp1252 text padded with spaces, numbers right-aligned.
    auto b = bytes("t.dbf");
    // Bytes 8 and 9 hold the header length, low byte first, which is where record 1 starts.
    uint32_t header = b[8] | b[9] << 8;
    // The 1 skips the deletion flag. NAME then takes 10 bytes and AMOUNT the next 8, hence 11 to
    // 19. The ë typed as two UTF-8 bytes is stored as the single byte EB.
    EXPECT_EQ(std::string(b.begin() + header + 1, b.begin() + header + 11), "Zo\xEB       ");
    EXPECT_EQ(std::string(b.begin() + header + 11, b.begin() + header + 19), "    3.46");
}

// get prints a field a line: what would break the line is escaped; --json keeps it exact.
TEST_F(Zdbf, GetEscapesControlCharactersInItsLines) {
    ok("create t.dbf NAME:C:10 NOTES:M");
    write("note.txt", std::string("a\nb\r\tc\\d\x01\x7f\xc3\xa9"));
    ok("append t.dbf NAME=x");
    ok("memo put t.dbf 1 NOTES note.txt");
    // The backslash is doubled so that escapes can be told from text. 7F is escaped here but
    // stands raw in the JSON below, while é passes unchanged in both.
    EXPECT_EQ(ok("get t.dbf 1"), "NAME=x\nNOTES=a\\nb\\r\\tc\\\\d\\x01\\x7f\xc3\xa9\n");
    EXPECT_EQ(ok("get t.dbf 1 NOTES --json"),
              "{\"NOTES\":\"a\\nb\\r\\tc\\\\d\\u0001\x7f\xc3\xa9\"}\n");
}

TEST_F(Zdbf, UsageErrorsExitWithTwo) {
    ok("create t.dbf NAME:C:10");
    // Each of these is wrong in the command itself: an unknown command, bad field definitions,
    // fields the table lacks, broken filters and an unknown format.
    for (const char* args : {"frobnicate t.dbf", "create u.dbf NAME:C", "create u.dbf 1A:C:5",
                             "create u.dbf N:N:300", "create u.dbf D:D:8", "append t.dbf NOPE=1",
                             "get t.dbf 1 NOPE", "export t.dbf --for \"NAME = \"",
                             "export t.dbf --for \"NOPE = 1\"", "export t.dbf --format xml"}) {
        auto r = run(args);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
        // rfind from position 0 matches only at the start, so the message must begin with the
        // program's name. The count below holds it to a single line.
        EXPECT_EQ(r.err.rfind("zdbf: ", 0), 0u) << args << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    auto r = run("export t.dbf --for \"NAME = 'a' .AND. (\"");
    EXPECT_NE(r.err.find("position"), std::string::npos) << r.err;
    // Nesting deep enough to exhaust the stack is refused (a fuzzing finding).
    for (const std::string& open : {std::string(5000, '('), [] {
                                        // Prefix operators nest without any parentheses, so this
                                        // chain tests the depth limit by a second route.
                                        std::string s;
                                        for (int i = 0; i < 5000; ++i) s += ".NOT. ";
                                        return s;
                                    }()}) {
        auto deep = run("export t.dbf --for \"" + open + "NAME = 'a'\"");
        // The message is cut to 200 characters so that a failure does not print an expression
        // thousands of characters long.
        EXPECT_EQ(deep.status, 2) << deep.err.substr(0, 200);
        EXPECT_NE(deep.err.find("nests too deeply"), std::string::npos) << deep.err.substr(0, 200);
    }
}

TEST_F(Zdbf, FailuresExitWithOneAndChangeNothing) {
    auto missing = run("info nothere.dbf");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothere.dbf"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("(1101/21)"), std::string::npos) << missing.err;

    ok("create t.dbf NAME:C:3 N:N:4:1 D:D");
    auto before = bytes("t.dbf");
    // In turn: seven characters for a width of 3, a number too wide for 4, a day February 2024
    // lacks, and a letter code page 1252 has no byte for.
    for (const char* args : {"append t.dbf NAME=toolong", "append t.dbf N=12345",
                             "append t.dbf D=2024-02-30", "append t.dbf NAME=Ж"}) {
        EXPECT_EQ(run(args).status, 1) << args;
    }
    EXPECT_EQ(bytes("t.dbf"), before);
    EXPECT_EQ(run("create t.dbf NAME:C:3").status, 1);  // exists
    EXPECT_EQ(bytes("t.dbf"), before);
    // Being given number 1 shows that none of the refused appends left a record behind.
    EXPECT_EQ(ok("append t.dbf NAME=toolong --truncate"), "record 1 appended\n");
    EXPECT_EQ(run("get t.dbf 2").status, 1);
}

TEST_F(Zdbf, ImportChecksEveryRowBeforeWriting) {
    ok("create t.dbf NAME:C:12 QTY:N:3 DAY:D");
    // The columns stand in another order and case than the fields, and line ends are mixed. The
    // quoted values hold a comma, doubled quotes and a line break, none of which may split a row.
    write("good.csv", "qty,Name\r\n1,\"a,b\"\r\n2,\"say \"\"hi\"\"\"\n3,\"two\nlines\"\n");
    EXPECT_EQ(ok("import t.dbf good.csv"), "3 records appended\n");
    EXPECT_EQ(ok("export t.dbf --fields NAME,QTY --format json"),
              "[\n  {\"NAME\":\"a,b\",\"QTY\":1},\n  {\"NAME\":\"say \\\"hi\\\"\",\"QTY\":2},\n"
              "  {\"NAME\":\"two\\nlines\",\"QTY\":3}\n]\n");
    auto before = bytes("t.dbf");
    // Row 1 is good and only row 2 fails, as 1000 needs four places in a field of 3. An import
    // that wrote as it read would leave row 1 behind. The header line is not counted as a row.
    write("bad.csv", "NAME,QTY\nok,1\nok,1000\n");
    auto r = run("import t.dbf bad.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("row 2, field QTY"), std::string::npos) << r.err;
    write("unknown.csv", "NAME,COLOR\nx,red\n");
    EXPECT_EQ(run("import t.dbf unknown.csv").status, 1);
    EXPECT_EQ(bytes("t.dbf"), before);

    write("new.csv", "CITY,CODE\nOslo,1\nLisboa,22\n");
    EXPECT_EQ(ok("import n.dbf new.csv --create"), "2 records appended\n");
    // The new field is as long as its longest value: Lisboa has 6 letters, Oslo 4.
    EXPECT_NE(ok("info n.dbf --json").find("\"length\": 6"), std::string::npos);
}

TEST_F(Zdbf, DeletePackSortMemoObjectAndCheck) {
    ok("create t.dbf NAME:C:8 CITY:C:8 NOTES:M PIC:O");
    for (const char* row :
         {"NAME=d CITY=Oslo", "NAME=a CITY=Rome", "NAME=c CITY=oslo", "NAME=b CITY=Oslo"}) {
        ok(std::string("append t.dbf ") + row);
    }
    // The closing "end" shows that the tail of a long text survives each copy.
    write("memo.txt", std::string(3000, 'x') + "end");
    ok("memo put t.dbf 3 NOTES memo.txt");
    EXPECT_EQ(ok("memo get t.dbf 3 NOTES"), std::string(3000, 'x') + "end");
    // The length 10 must be given, since the first byte is zero and would otherwise end the string
    // at once.
    write("pic.bin", std::string("\x00\x01\x02 binary", 10));
    ok("object put t.dbf 2 PIC pic.bin --type Picture");
    ok("object get t.dbf 2 PIC -o back.bin");
    EXPECT_EQ(bytes("back.bin"), bytes("pic.bin"));
    EXPECT_EQ(ok("export t.dbf --fields PIC --format jsonl --recno"),
              "{\"_recno\":1,\"PIC\":\"\"}\n{\"_recno\":2,\"PIC\":\"Picture\"}\n"
              "{\"_recno\":3,\"PIC\":\"\"}\n{\"_recno\":4,\"PIC\":\"\"}\n");

    // Without case the three Oslo spellings are equal, so NAME descending orders them d, c, b, and
    // Rome follows. Record c moves from 3 to 2, and its memo must move with it.
    ok("sort t.dbf s.dbf --key CITY:nocase --key NAME:desc");
    EXPECT_EQ(ok("export s.dbf --fields NAME,CITY"),
              "NAME,CITY\r\nd,Oslo\r\nc,oslo\r\nb,Oslo\r\na,Rome\r\n");
    EXPECT_EQ(ok("memo get s.dbf 2 NOTES"), std::string(3000, 'x') + "end");

    ok("delete t.dbf 1 4");
    EXPECT_EQ(ok("export t.dbf --fields NAME --deleted"),
              "_deleted,NAME\r\ntrue,d\r\nfalse,a\r\nfalse,c\r\ntrue,b\r\n");
    ok("recall t.dbf 4");
    // Only record 1 is still deleted, so pack drops d alone and c moves up from 3 to 2, where its
    // memo is read next.
    ok("pack t.dbf");
    EXPECT_EQ(ok("export t.dbf --fields NAME"), "NAME\r\na\r\nc\r\nb\r\n");
    EXPECT_EQ(ok("memo get t.dbf 2 NOTES"), std::string(3000, 'x') + "end");
    EXPECT_NE(ok("check t.dbf").find("no problems found"), std::string::npos);
    ok("zap t.dbf");
    EXPECT_EQ(ok("export t.dbf"), "NAME,CITY,NOTES,PIC\r\n");
}

TEST_F(Zdbf, CheckFindsDamageAndRepairMendsWhatItCan) {
    ok("create t.dbf NAME:C:4 NOTES:M");
    ok("append t.dbf NAME=a NOTES=first");
    ok("append t.dbf NAME=b");
    auto b = bytes("t.dbf");
    // A crash after an append in exclusive use: a record the header does not count yet.
    std::vector<uint8_t> crashed(b.begin(), b.end() - 1);
    // A record is 15 bytes: the flag, 4 for NAME and 10 for the memo block number. The end-of-file
    // byte was dropped above, so check has two faults to report.
    for (int i = 0; i < 15; ++i) crashed.push_back(' ');
    crashed[4] = 2;
    zt::writeFile(dir.file("t.dbf"), crashed);
    auto r = run("check t.dbf");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("the header counts 2 records, the file holds 3"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("end-of-file"), std::string::npos) << r.out;
    auto repaired = run("check t.dbf --repair");
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    EXPECT_NE(repaired.out.find("record count set to 3"), std::string::npos) << repaired.out;
    // The file grows by exactly the one record: the end-of-file byte that was dropped is written
    // again after it.
    EXPECT_EQ(bytes("t.dbf").size(), b.size() + 15);
    EXPECT_EQ(run("check t.dbf").status, 0);
    EXPECT_EQ(ok("get t.dbf 1 NOTES"), "NOTES=first\n");

    // A crash between writing a page of records and cutting the file after them: whole
    // records of zeros follow the last one, and are not counted as records.
    auto sound = bytes("t.dbf");
    std::vector<uint8_t> zeros(sound.begin(), sound.end() - 1);
    // Two whole records and 7 bytes more make the 37 bytes check must name.
    zeros.resize(zeros.size() + 2 * 15 + 7, 0);
    zt::writeFile(dir.file("t.dbf"), zeros);
    auto z = run("check t.dbf");
    EXPECT_EQ(z.status, 1);
    EXPECT_NE(z.out.find("37 bytes after the last record"), std::string::npos) << z.out;
    EXPECT_EQ(run("check t.dbf --repair").status, 0);
    EXPECT_EQ(bytes("t.dbf"), sound);

    // A memo block past the memo file's end.
    auto t = bytes("t.dbf");
    uint32_t header = t[8] | t[9] << 8;
    std::string far = "     99999";
    // Offset 5 passes the flag and the 4 bytes of NAME to reach record 1's block number, ten
    // characters padded on the left.
    std::copy(far.begin(), far.end(), t.begin() + header + 5);
    zt::writeFile(dir.file("t.dbf"), t);
    auto memo = run("check t.dbf");
    EXPECT_EQ(memo.status, 1);
    EXPECT_NE(memo.out.find("memo block 99999"), std::string::npos) << memo.out;
}

TEST_F(Zdbf, HelpOfEveryCommandShowsAnExample) {
    for (const char* c :
         {"create", "info", "export", "import", "append", "update", "get", "delete", "recall",
          "pack", "zap", "sort", "memo get", "memo put", "object put", "object get", "check"}) {
        auto r = run(std::string(c) + " --help");
        EXPECT_EQ(r.status, 0) << c;
        EXPECT_NE(r.out.find("Example:"), std::string::npos) << c << "\n" << r.out;
    }
}

}  // namespace
