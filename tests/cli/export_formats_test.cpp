// export --format table (an aligned view for people) and --format sqlite (a table in a SQLite
// database, read back here by Python's sqlite3).
#include <sys/stat.h>

#include "cli/zdbf_fixture.h"

namespace {

class ExportFormats : public zt::ZdbfFolder {
  protected:
    // A table with a number of each kind, a long memo text with a line end, an object, a
    // deleted record and a record of blanks.
    void makeTable() {
        ok("create t.dbf NAME:C:12 QTY:N:6 PRICE:N:8:2 BORN:D OK:L NOTES:M PIC:O");
        ok("append t.dbf NAME=Zoë QTY=7 PRICE=12.5 BORN=2001-02-03 OK=y");
        ok("append t.dbf NAME=Bo QTY=-12345 PRICE=0.25 OK=n");
        ok("append t.dbf");
        ok("delete t.dbf 2");
        write("note.txt", "first line\nsecond line, which is long enough to be cut off");
        ok("memo put t.dbf 1 NOTES note.txt");
        write("pic.bin", std::string("\x00\x01\xff", 3));
        ok("object put t.dbf 1 PIC pic.bin");
    }
    // Runs a Python snippet on the database db.sqlite; its standard output.
    std::string query(const std::string& python) {
        zt::CommandResult r = zt::runCommand(
            "python3 -c " +
                zt::shellQuote("import sqlite3\nc = sqlite3.connect('db.sqlite')\n" + python),
            dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

TEST_F(ExportFormats, TableAlignsColumnsAndCutsLongTexts) {
    makeTable();
    EXPECT_EQ(ok("export t.dbf --format table --deleted --recno"),
              "_deleted  _recno  NAME     QTY  PRICE  BORN        OK     NOTES                  "
              "                   PIC\n"
              "--------  ------  ----  ------  -----  ----------  -----  "
              "----------------------------------------  -------\n"
              "false          1  Zoë        7  12.50  2001-02-03  true   first line\\nsecond line, "
              "which is long …  Package\n"
              "true           2  Bo    -12345   0.25              false\n"
              "false          3\n");
    // The columns chosen and the records that hold; with none, the names and the rule.
    EXPECT_EQ(ok("export t.dbf --format table --fields qty,name --for \"QTY > 0\""),
              "QTY  NAME\n---  ----\n  7  Zoë\n");
    EXPECT_EQ(ok("export t.dbf --format table --fields NAME --for \"QTY > 100\""), "NAME\n----\n");
    ok("export t.dbf --format table -o view.txt");
    EXPECT_EQ(bytes("view.txt").size(), ok("export t.dbf --format table").size());
}

TEST_F(ExportFormats, SqliteGetsATableOfTheTablesNameWithTypedValues) {
    makeTable();
    ok("export t.dbf --format sqlite -o db.sqlite --deleted --recno");
    EXPECT_EQ(query("print(c.execute(\"select sql from sqlite_master\").fetchone()[0])"),
              "CREATE TABLE \"t\" (\"_deleted\" INTEGER, \"_recno\" INTEGER, \"NAME\" TEXT, "
              "\"QTY\" INTEGER, \"PRICE\" REAL, \"BORN\" TEXT, \"OK\" INTEGER, \"NOTES\" TEXT, "
              "\"PIC\" BLOB)\n");
    EXPECT_EQ(query("for row in c.execute('select * from t'): print(repr(row))"),
              "(0, 1, 'Zoë', 7, 12.5, '2001-02-03', 1, 'first line\\nsecond line, which is long "
              "enough to be cut off', b'\\x00\\x01\\xff')\n"
              "(1, 2, 'Bo', -12345, 0.25, None, 0, '', None)\n"
              "(0, 3, '', None, None, None, None, '', None)\n");
    // The name is quoted as an identifier, never pasted into SQL.
    ok("create 'a\"b; drop table t.dbf' X:N:20");
    ok("append 'a\"b; drop table t.dbf' X=12345678901234567890");
    ok("export 'a\"b; drop table t.dbf' --format sqlite -o db.sqlite");
    EXPECT_EQ(query("print(sorted(r[0] for r in c.execute('select name from sqlite_master')))"),
              "['a\"b; drop table t', 't']\n");
    EXPECT_EQ(query("print(c.execute('select typeof(X) from \"a\"\"b; drop table t\"')"
                    ".fetchone()[0])"),
              "real\n");
}

TEST_F(ExportFormats, SqliteRefusalsWriteNothing) {
    makeTable();
    EXPECT_EQ(run("export t.dbf --format sqlite").status, 2);
    EXPECT_EQ(run("export t.dbf --format sqlite -o -").status, 2);
    ok("export t.dbf --format sqlite -o db.sqlite");
    const auto before = bytes("db.sqlite");
    zt::CommandResult again = run("export t.dbf --format sqlite -o db.sqlite");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "zdbf: db.sqlite has a table t already (nothing was written)\n");
    EXPECT_EQ(bytes("db.sqlite"), before);

    write("notes.txt", "not a database");
    zt::CommandResult other = run("export t.dbf --format sqlite -o notes.txt");
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("notes.txt"), std::string::npos) << other.err;
    EXPECT_EQ(bytes("notes.txt"), std::vector<uint8_t>({'n', 'o', 't', ' ', 'a', ' ', 'd', 'a', 't',
                                                        'a', 'b', 'a', 's', 'e'}));
    EXPECT_EQ(run("export t.dbf --format sqlite -o t.dbt").status, 1);
    EXPECT_EQ(run("export t.dbf --format sqlite -o nodir/db.sqlite").status, 1);
    // A database that cannot be written to the end is not left behind.
    zt::CommandResult full = zt::runCommand(
        "trap '' XFSZ; ulimit -f 4; " + zdbf() + "export t.dbf --format sqlite -o big.sqlite",
        dir.path());
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_NE(full.err.find("big.sqlite"), std::string::npos) << full.err;
    struct stat st;
    EXPECT_NE(::stat(dir.file("big.sqlite").c_str(), &st), 0);
}

}  // namespace
