// zdbf import and export: two passes over the source, all or nothing when writes fail, the
// source's shape (header, line ends, delimiters, standard input) and the export's columns.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cli/zdbf_fixture.h"

namespace {

// Runs zdbf against small tables in the fixture's folder and judges it by exit status, messages,
// exported text and the raw bytes of the files. A typical test creates a table, feeds it a CSV
// source and then exports the table to see which rows arrived. Refused input must leave the table
// without new rows, while a shared import that fails midway must say how far it got. Some tests
// change bytes of a table directly, to get contents they do not make through zdbf.
class ImportExport : public zt::ZdbfFolder {
  protected:
    uint64_t size(const std::string& name) {
        struct stat st {};
        // A file that cannot be examined counts as 0 bytes, so a table that has vanished also
        // fails a comparison with its earlier size.
        return ::stat(dir.file(name).c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    }
};

// 2,000 rows, each with a memo text of a few hundred bytes.
std::string rowsWithMemos() {
    std::string csv = "NAME,NOTE\n";
    // Text lengths run from 300 to 499: row 1 gets 301 letters, row 199 gets 499 and row 200 gets
    // 300 again.
    for (int i = 1; i <= 2000; ++i)
        csv += "r" + std::to_string(i) + "," + std::string(300 + i % 200, 'a' + i % 26) + "\n";
    return csv;
}

size_t lines(const std::string& text) {
    // Counts line feeds, so a CRLF end counts once and a last line without an end is not counted.
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// Every round of the loop works on the same table, so a round that left anything behind would also
// spoil the rounds after it.
TEST_F(ImportExport, AnExclusiveImportWhoseWritesFailLeavesTheFilesAsTheyWere) {
    ok("create t.dbf NAME:C:10 NOTE:M");
    ok("append t.dbf NAME=first NOTE=kept");
    write("rows.csv", rowsWithMemos());
    const auto table = bytes("t.dbf");
    const auto memo = bytes("t.dbt");
    // The memo file reaches the limit first, at different rows; the table too at the largest.
    for (int blocks : {2, 5, 40, 300, 700}) {
        // With SIGXFSZ ignored, which the started program inherits, a write past the limit fails
        // with EFBIG instead of killing the process. That lets zdbf clean up and report the error.
        auto r = zt::runCommand("ulimit -f " + std::to_string(blocks) + "; trap '' XFSZ; " +
                                    zdbf() + "import t.dbf rows.csv",
                                dir.path());
        EXPECT_EQ(r.status, 1) << blocks << " " << r.out;
        EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        // The common start of t.dbf and t.dbt, as either file may be the one that reaches the
        // limit.
        EXPECT_NE(r.err.find("t.db"), std::string::npos) << r.err;
        // For the table only the size is compared here; the export below checks its rows. The memo
        // file must match byte for byte.
        EXPECT_EQ(size("t.dbf"), table.size()) << blocks;
        EXPECT_EQ(bytes("t.dbt"), memo) << blocks;  // its size and next free block
        EXPECT_EQ(ok("export t.dbf"), "NAME,NOTE\r\nfirst,kept\r\n");
    }
    EXPECT_EQ(ok("import t.dbf rows.csv"), "2000 records appended\n");
    // The header, the first record and the 2,000 imported rows.
    EXPECT_EQ(lines(ok("export t.dbf")), 2002u);
}

// Here rows may stay in the table after a failure, so the message must give their exact range. The
// test reads the last row from the message and checks the table against it.
TEST_F(ImportExport, ASharedImportWhoseWritesFailSaysWhichRowsLanded) {
    ok("create t.dbf NAME:C:10 NOTE:M");
    ok("append t.dbf NAME=first NOTE=kept");
    write("rows.csv", rowsWithMemos());
    auto r = zt::runCommand(
        "ulimit -f 200; trap '' XFSZ; " + zdbf() + "--shared import t.dbf rows.csv", dir.path());
    ASSERT_EQ(r.status, 1) << r.out;
    const size_t at = r.err.find("rows 1-");
    // The position is used for arithmetic below, so the test has to stop here if the text is not
    // found.
    ASSERT_NE(at, std::string::npos) << r.err;
    // "rows 1-" is 7 characters long, and stoi stops at the first character that is not a digit.
    const int landed = std::stoi(r.err.substr(at + 7));
    // One record was there before, so row k becomes record k + 1: rows 1-50 would be records 2-51.
    EXPECT_NE(r.err.find("as records 2-" + std::to_string(landed + 1)), std::string::npos) << r.err;
    // With --deleted, records marked deleted are listed too, so a leftover row could not hide
    // behind its mark.
    const std::string all = ok("--shared export t.dbf --deleted");
    // The landed rows plus the header and the first record.
    EXPECT_EQ(lines(all), size_t(landed) + 2) << r.err;
    // The last row reported is present and not deleted, and the next one is absent. The commas
    // around the name keep r12 from matching r123.
    EXPECT_NE(all.find("false,r" + std::to_string(landed) + ","), std::string::npos);
    EXPECT_EQ(all.find(",r" + std::to_string(landed + 1) + ","), std::string::npos);
}

// Each case imports one source into an emptied table. Whatever the source's delimiter and line
// ends, the export comes back with commas and CRLF.
TEST_F(ImportExport, TheSourcesShapeIsReadOrRefused) {
    ok("create t.dbf NAME:C:10 QTY:N:4");
    struct Case {
        const char* what;
        std::string csv;
        const char* option;
        std::string exported;  // empty: refused
    };
    // The quoted "a;b" keeps its semicolon as text and needs no quotes in a comma-separated
    // export. The overlong text has 12 letters for a field of 10, so it is refused unless
    // --truncate cuts it to "abcdefghij".
    const std::vector<Case> cases = {
        {"lone CR line ends", "NAME,QTY\r1,2\rb,3\r", "", "1,2\r\nb,3\r\n"},
        {"a byte-order mark", "\xEF\xBB\xBFNAME,QTY\n1,2\n", "", "1,2\r\n"},
        {"semicolons", "NAME;QTY\n\"a;b\";2\n", "--delimiter ';'", "a;b,2\r\n"},
        {"tabs", "NAME\tQTY\nx\t2\n", "--delimiter tab", "x,2\r\n"},
        {"a column named twice", "NAME,QTY,name\n1,2,3\n", "", ""},
        {"too many values", "NAME,QTY\n1,2,3\n", "", ""},
        {"a text too long", "NAME,QTY\nabcdefghijkl,1\n", "", ""},
        {"a text cut to fit", "NAME,QTY\nabcdefghijkl,1\n", "--truncate", "abcdefghij,1\r\n"},
    };
    for (const Case& c : cases) {
        // Removes the rows of the case before, so that the export shows this case alone.
        ok("zap t.dbf");
        write("in.csv", c.csv);
        auto r = run(std::string("import t.dbf in.csv ") + c.option);
        if (c.exported.empty()) {
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_NE(r.err.find("in.csv"), std::string::npos) << c.what << ": " << r.err;
            // A refused source leaves no row, not even a part of one.
            EXPECT_EQ(ok("export t.dbf"), "NAME,QTY\r\n") << c.what;
        } else {
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
            EXPECT_EQ(ok("export t.dbf"), "NAME,QTY\r\n" + c.exported) << c.what;
        }
    }
    // NAME and name count as the same column, since names are compared without regard to case.
    write("in.csv", "NAME,QTY,name\n1,2,3\n");
    auto twice = run("import t.dbf in.csv");
    EXPECT_NE(twice.err.find("named twice"), std::string::npos) << twice.err;
    auto missing = run("import t.dbf nothere.csv");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothere.csv: No such file or directory"), std::string::npos)
        << missing.err;
}

// A pipe can be read only once, yet a fault in a later row must still keep the earlier rows out of
// the table.
TEST_F(ImportExport, StandardInputIsImportedThroughBothPasses) {
    ok("create t.dbf NAME:C:10 QTY:N:4");
    auto r = zt::runCommand("printf 'NAME,QTY\\na,1\\nb,2\\n' | " + zdbf() + "import t.dbf -",
                            dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2 records appended\n");
    // Row 1 is good and row 2 has a letter in a numeric field. Rows are counted without the
    // header, so the third line of the input is row 2.
    auto bad = zt::runCommand("printf 'NAME,QTY\\na,1\\nb,x\\n' | " + zdbf() + "import t.dbf -",
                              dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("standard input: row 2, field QTY"), std::string::npos) << bad.err;
    // Only the rows of the first import are there; the good row of the refused one was not added.
    EXPECT_EQ(ok("export t.dbf"), "NAME,QTY\r\na,1\r\nb,2\r\n");
}

TEST_F(ImportExport, DeletedComesBeforeRecnoAndSameNamedFieldsGetTheirOwnColumns) {
    ok("create t.dbf A:C:3 B:C:3");
    ok("append t.dbf A=x B=y");
    ok("delete t.dbf 1");
    // The record was deleted above, yet --deleted lists it and marks it true.
    EXPECT_EQ(ok("export t.dbf --deleted --recno"), "_deleted,_recno,A,B\r\ntrue,1,x,y\r\n");
    EXPECT_EQ(ok("export t.dbf --deleted --recno --format jsonl"),
              "{\"_deleted\":true,\"_recno\":1,\"A\":\"x\",\"B\":\"y\"}\n");

    // A table of other software that names its second field A as well.
    std::vector<uint8_t> b = bytes("t.dbf");
    // The header takes 32 bytes and each field descriptor 32 more, so the second descriptor, which
    // begins with the field's name, starts at byte 64. This turns B into A.
    b[64] = 'A';
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before zdbf runs.
    std::ofstream(dir.file("t.dbf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    auto r = run("export t.dbf --deleted --format jsonl");
    EXPECT_EQ(r.status, 0) << r.err;
    // The second A becomes A_2, as a JSON object with the same key twice would lose a value in
    // many readers. The warning goes to standard error and the status stays 0.
    EXPECT_EQ(r.out, "{\"_deleted\":true,\"A\":\"x\",\"A_2\":\"y\"}\n");
    EXPECT_NE(r.err.find("zdbf: warning: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("A_2"), std::string::npos) << r.err;
    // The columns it writes come back into their own fields.
    write("back.csv", "A_2,A\nq,p\n");
    // The columns stand in reverse order, so the values reach the right fields only if A_2 is
    // matched by name and not by position.
    ok("import t.dbf back.csv");
    EXPECT_EQ(ok("get t.dbf 2 --json"), "{\"A\":\"p\",\"A_2\":\"q\"}\n");
}

}  // namespace

// Import lays a plain table's values out itself; they must come out byte for byte as the
// table's own writes (append) lay them out, and be refused with the same words.
TEST_F(ImportExport, ImportLaysOutValuesAsAppendDoes) {
    const std::string fields = " NAME:C:8 AMT:N:7:2 BORN:D OK:L";
    ok("create imported.dbf" + fields);
    ok("create appended.dbf" + fields);
    // The rows cover signs, a missing leading digit, an exponent, rounding to two decimals, both
    // date forms, several logical letters and empty values. The literal for the umlaut is split
    // because b and e are hex digits and would be read as part of the \x escape.
    const std::vector<std::vector<std::string>> rows = {
        {"plain", "12.5", "2024-02-29", "TRUE"},
        {"\xC3\x9C"
         "ber",
         "+.5", "19991231", "f"},
        {"", "-0", "", "Y"},
        {"a,b \"q\"", "1.005", "2000-01-01", "0"},
        {"x", "1.5e2", "", "n"},
        {"€uro", " -.25 ", "", ""},
        {"", "", "", "t"},
    };
    std::string csv = "NAME,AMT,BORN,OK\n";
    for (const auto& r : rows) {
        std::string quoted = r[0];
        // Doubles each quote for CSV. Stepping by 2 passes the inserted quote and the original; in
        // a,b "q" the first is found at 4 and the search goes on at 6. A smaller step would find
        // the same quote again without end.
        for (size_t at = 0; (at = quoted.find('"', at)) != std::string::npos; at += 2)
            quoted.insert(at, "\"");
        csv += "\"" + quoted + "\"," + r[1] + "," + r[2] + "," + r[3] + "\n";
        ok("append appended.dbf 'NAME=" + r[0] + "' 'AMT=" + r[1] + "' BORN=" + r[2] +
           " OK=" + r[3]);
    }
    write("rows.csv", csv);
    ok("import imported.dbf rows.csv");
    const auto imported = bytes("imported.dbf"), appended = bytes("appended.dbf");
    // The three-iterator std::equal below reads as many bytes from the second file as from the
    // first, so the sizes must agree first.
    ASSERT_EQ(imported.size(), appended.size());
    // Bytes 8 and 9 hold the header length, low byte first. The comparison starts behind the
    // header, so only the records and what follows them count.
    const size_t header = imported[8] | imported[9] << 8;  // its length
    EXPECT_TRUE(std::equal(imported.begin() + long(header), imported.end(),
                           appended.begin() + long(header)));

    // For example, 123456 with two decimals needs 9 characters where AMT has 7, and 2023 had no 29
    // February.
    for (const std::string bad : {"AMT=abc", "AMT=123456", "BORN=2023-02-29", "BORN=2023-1-01",
                                  "NAME=muchtoolong", "OK=maybe", "NAME=\xC4\x80"}) {
        const size_t is = bad.find('=');
        const std::string field = bad.substr(0, is), value = bad.substr(is + 1);
        write("bad.csv", field + "\n" + value + "\n");
        const auto viaImport = run("import imported.dbf bad.csv");
        const auto viaAppend = run("append appended.dbf '" + bad + "'");
        ASSERT_EQ(viaImport.status, 1) << bad;
        // Skips the colon and the space, so the words start at "field" and run to the end of
        // append's message. Import must repeat them after its own file name and row number.
        const std::string words = viaAppend.err.substr(viaAppend.err.find(": field ") + 2);
        EXPECT_NE(viaImport.err.find("bad.csv: row 1, " + words), std::string::npos)
            << viaImport.err << " / " << viaAppend.err;
    }
    EXPECT_EQ(bytes("imported.dbf"), imported);
}

// JSON export writes its text itself; these lines are what the JSON library writes for the
// same values (escapes, numbers through a double), but for numbers a double cannot hold.
TEST_F(ImportExport, JsonExportWritesValuesAsTheJsonLibraryDoes) {
    ok("create v.dbf NAME:C:12 NOTE:M Q:N:20:4 I:N:20:0 OK:L D:D");
    // The shell's printf makes a real line feed and tab, which the export must turn back into \n
    // and \t.
    ok("append v.dbf 'NAME=a\"b\\c' \"$(printf 'NOTE=l1\\nl2\\tt')\" Q=-1.5 I=-0 OK=t "
       "D=2020-01-02");
    ok("append v.dbf \"$(printf 'NAME=x\\001y\\037z')\" NOTE=Ünï Q=0.0001 "
       "I=12345678901234567890");
    // One below the smallest signed 64-bit integer, so a conversion to that type would change it.
    ok("append v.dbf NAME=€uro Q=123456789012345.5 I=-9223372036854775809");
    ok("append v.dbf Q=1234567890123.2567 I=+000");
    const std::string lines[] = {
        R"({"NAME":"a\"b\\c","NOTE":"l1\nl2\tt","Q":-1.5,"I":0,"OK":true,"D":"2020-01-02"})",
        R"({"NAME":"x\u0001y\u001fz","NOTE":"Ünï","Q":0.0001,"I":12345678901234567890,)"
        R"("OK":null,"D":null})",
        // Digit for digit where a double cannot hold the number.
        R"({"NAME":"€uro","NOTE":"","Q":123456789012345.5,"I":-9223372036854775809,)"
        R"("OK":null,"D":null})",
        R"({"NAME":"","NOTE":"","Q":1234567890123.2567,"I":0,"OK":null,"D":null})",
    };
    EXPECT_EQ(ok("export v.dbf --format jsonl"),
              lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n");
    // The array holds the same objects as the line format, indented by two spaces, with a comma
    // between them and none after the last.
    EXPECT_EQ(ok("export v.dbf --format json"), "[\n  " + lines[0] + ",\n  " + lines[1] + ",\n  " +
                                                    lines[2] + ",\n  " + lines[3] + "\n]\n");
}

// Other software pads numbers with zeros ("  007.50"); JSON allows no leading zero.
TEST_F(ImportExport, NumbersWithLeadingZerosAreExportedAsJsonNumbers) {
    ok("create n.dbf Q:N:7:2");
    ok("append n.dbf Q=1");
    ok("append n.dbf Q=1");
    std::vector<uint8_t> b = bytes("n.dbf");
    const size_t header = b[8] | b[9] << 8;
    // A record is 8 bytes: the deletion flag and 7 digits' room. The + 1 steps over the flag, so
    // record 0 is written at header + 1 and record 1 at header + 9. Each text is exactly 7
    // characters.
    for (const auto& [record, text] : {std::pair{0, " 007.50"}, std::pair{1, "-000.00"}})
        std::copy(text, text + 7, b.begin() + long(header + record * 8 + 1));
    put("n.dbf", b);
    // The minus of a zero is kept here, where the field has decimals.
    EXPECT_EQ(ok("export n.dbf --format jsonl"), "{\"Q\":7.5}\n{\"Q\":-0.0}\n");
}

// The rows the checking pass laid out are kept in a temporary file (here more than the
// megabyte it moves at once); where none can be made they are read again instead.
TEST_F(ImportExport, CheckedRowsAreWrittenFromTheSpoolOrReadAgain) {
    std::string csv = "NAME,QTY\n", exported = "NAME,QTY\r\n";
    for (int i = 0; i < 40000; ++i) {
        csv += "row" + std::to_string(i) + "," + std::to_string(i % 997) + "\n";
        exported += "row" + std::to_string(i) + "," + std::to_string(i % 997) + "\r\n";
    }
    write("rows.csv", csv);
    // The variable is set for this one command only. Its folder does not exist, so no temporary
    // file can be made there, and the result must be the same.
    for (const char* tmp : {"", "TMPDIR=/nonexistent/folder "}) {
        // Replaces the table of the round before, so that its rows do not add to this count.
        ok("create t.dbf NAME:C:12 QTY:N:6 --force");
        auto r = zt::runCommand(std::string(tmp) + zdbf() + "import t.dbf rows.csv", dir.path());
        EXPECT_EQ(r.status, 0) << tmp << r.err;
        EXPECT_EQ(r.out, "40000 records appended\n") << tmp;
        EXPECT_EQ(ok("export t.dbf"), exported) << tmp;
    }
}
