// Tables of the layouts other software writes, made by python3-dbf: zdbf reads the values
// python3-dbf reads, and the tables zdbf changes read back in python3-dbf and dbfread with
// the values zdbf wrote.
#include <filesystem>

#include "interop/zdbf_session.h"

namespace {

using nlohmann::json;

// Numbers are compared as doubles, so 77 from one program equals 77.0 from another. A number never
// equals its text: 9.99 against "9.99" is a mismatch, which also catches a field exported as the
// wrong kind.
bool sameValue(const json& a, const json& b) {
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    return a == b;
}

// The parameter is the base name of a fixture in other/: a .DBF and .FPT pair plus a .json file
// with the expected content. The tests work on copies in the session's temporary folder, so
// changing a table leaves the fixture as it was.
class OtherLayout : public ::testing::TestWithParam<const char*>, protected interop::ZdbfSession {
  protected:
    std::string table() const { return std::string(GetParam()) + ".DBF"; }
    // Must run before any command that names table(), since it puts the table and its memo file in
    // the temporary folder. The expected values are parsed straight from the fixture folder: an
    // object whose "fields" are [name, type, length] triples and whose "rows" are one object per
    // record.
    json load() {
        for (const char* ext : {".DBF", ".FPT"})
            std::filesystem::copy_file(zt::fixture(std::string("other/") + GetParam() + ext),
                                       dir.file(std::string(GetParam()) + ext));
        std::ifstream in(zt::fixture(std::string("other/") + GetParam() + ".json"));
        return json::parse(in);
    }
    json exported() { return json::parse(zdbf("export " + table() + " --format json")); }
    // `reader` picks the library the script uses, "dbf" or "dbfread", and each line printed is one
    // record. A failing script is reported without stopping the test; the missing records then
    // show up again as a wrong row count.
    std::vector<json> otherPeer(const std::string& reader) {
        auto r = zt::runCommand(
            "/usr/bin/python3 " +
                zt::shellQuote(ZEPHDBF_SOURCE_DIR "/tests/interop/read_other_layouts.py") + " " +
                reader + " " + zt::shellQuote(dir.file(table())),
            dir.path());
        EXPECT_EQ(r.status, 0) << reader << "\n" << r.err;
        return lines(r.out);
    }
    // Every field of `want` (all, or those not null) has its value in `got`.
    static void expectRows(const json& got, const json& want, bool nullsToo,
                           const std::string& who) {
        // Stops before got[r] can run past the end. The assertion leaves only this function, so
        // the calling test goes on.
        ASSERT_EQ(got.size(), want.size()) << who;
        for (size_t r = 0; r < want.size(); ++r)
            for (auto& [key, value] : want[r].items()) {
                // With nullsToo false, a null in `want` says nothing about `got`: whatever the
                // reader shows for that field is accepted.
                if (!nullsToo && value.is_null()) continue;
                // `got` is const, so indexing it does not add a missing key: each field compared
                // has to be present there. Fields found only in `got` are not looked at.
                EXPECT_TRUE(sameValue(got[r][key], value))
                    << who << ", row " << r + 1 << ", field " << key << ": " << got[r][key].dump()
                    << " vs " << value.dump();
            }
    }
};

TEST_P(OtherLayout, ReadsTheValuesThePeerReads) {
    const json expected = load();
    const json info = json::parse(zdbf("info " + table() + " --json"));
    ASSERT_EQ(info["fields"].size(), expected["fields"].size());  // no _NullFlags among them
    for (size_t i = 0; i < expected["fields"].size(); ++i) {
        EXPECT_EQ(info["fields"][i]["name"], expected["fields"][i][0]);
        EXPECT_EQ(info["fields"][i]["type"], expected["fields"][i][1]);
        EXPECT_EQ(info["fields"][i]["length"], expected["fields"][i][2]);
    }
    EXPECT_TRUE(info["memo"].get<bool>());
    expectRows(exported(), expected["rows"], true, "zdbf");
    // The layout and every value as its kind allows; python3-dbf writes no end-of-file byte.
    const auto check =
        zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " check " + table(), dir.path());
    // This run leaves out the --quiet that zdbf() adds and looks at both output streams. The
    // missing byte counts as a note and not as a problem, so the status stays 0.
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out + check.err,
              table() + ": note: the end-of-file byte is missing; --repair adds it\n" + table() +
                  ": no problems found\n");
}

TEST_P(OtherLayout, ChangedTablesReadBackInThePeers) {
    // Called for the copying alone; the expected values no longer apply once the table is changed.
    load();
    const bool extended = std::string(GetParam()) == "EXTENDED";
    const std::string longer(900, 'L');
    if (extended) {
        // PIC is left out on purpose, to see below that it starts null. PRICE has one decimal more
        // than the field keeps, and AAEC is base64 for the bytes 00 01 02.
        zdbf("append " + table() +
             " NAME=Zed COUNT=-5 RATIO=2.25 STAMP=2025-06-07T08:09:10.123 PRICE=-1.23456"
             " NOTES=new PHOTO=AAEC AMOUNT=9.99 DAY=2025-01-01 OK=true");
        // Empty text makes a nullable field null; a null one takes a value.
        zdbf("update " + table() + " 1 PRICE= RATIO= NOTES=" + longer);
        zdbf("update " + table() + " 2 COUNT=77 NOTES=short STAMP=2000-02-29T12:00:00");
    } else {
        // /w== is the single byte FF, a binary value that is not valid UTF-8 text.
        zdbf("append " + table() + " NAME=Zed NOTES=new PHOTO=AAEC PIC=/w== AMOUNT=9.99");
        zdbf("update " + table() + " 1 NOTES=" + longer + " PHOTO=");
        zdbf("update " + table() + " 3 NOTES=short");
    }
    // Taken after all the changes, this export is what both peers are measured against. The checks
    // that follow tie it to the values given on the command line, so that zdbf and a peer cannot
    // merely agree on a wrong one.
    const json ours = exported();
    // One append on top of the four records of EXTENDED or the three of FPTMEMO.
    ASSERT_EQ(ours.size(), extended ? 5u : 4u);
    EXPECT_EQ(ours[0]["NOTES"], longer);
    if (extended) {
        EXPECT_TRUE(ours[0]["PRICE"].is_null());
        EXPECT_EQ(ours[1]["COUNT"], 77);
        // Four decimals are kept, rounded and not cut: -1.23456 becomes -1.2346. The value is
        // exported as text, so it is compared as a string.
        EXPECT_EQ(ours[4]["PRICE"], "-1.2346");
        EXPECT_TRUE(ours[4]["PIC"].is_null());  // a new record's nullable fields start null
    }
    // expectRows takes one JSON array, so the separate objects of each reader are gathered first.
    json dbfRows = json::array(), dbfreadRows = json::array();
    for (json& row : otherPeer("dbf")) dbfRows.push_back(row);
    for (json& row : otherPeer("dbfread")) dbfreadRows.push_back(row);
    // python3-dbf knows nulls; dbfread reads the bytes beneath them.
    expectRows(dbfRows, ours, true, "python3-dbf");
    // Record 1 of EXTENDED has a null PRICE, for example; that field is skipped here but was
    // compared for python3-dbf above.
    expectRows(dbfreadRows, ours, false, "dbfread");
}

// Each name must match the fixture files, and "EXTENDED" also selects the branch in the test that
// changes the tables.
INSTANTIATE_TEST_SUITE_P(Fixtures, OtherLayout, ::testing::Values("EXTENDED", "FPTMEMO"));

// Covers the layouts zdbf creates itself, with no fixture: each test builds its tables in its own
// temporary folder.
class CreatedLayout : public ::testing::Test, protected interop::ZdbfSession {
  protected:
    std::vector<json> otherPeer(const std::string& reader, const std::string& table) {
        auto r = zt::runCommand(
            "/usr/bin/python3 " +
                zt::shellQuote(ZEPHDBF_SOURCE_DIR "/tests/interop/read_other_layouts.py") + " " +
                reader + " " + zt::shellQuote(dir.file(table)),
            dir.path());
        EXPECT_EQ(r.status, 0) << reader << "\n" << r.err;
        return lines(r.out);
    }
    // Compares zdbf's own export with both readers, field by field. Nulls are compared only for
    // python3-dbf and only when nullsToo is set; for dbfread they are skipped in either case.
    void expectPeersRead(const std::string& table, bool nullsToo) {
        const json ours = json::parse(zdbf("export " + table + " --format json"));
        for (const char* reader : {"dbf", "dbfread"}) {
            const std::vector<json> theirs = otherPeer(reader, table);
            ASSERT_EQ(theirs.size(), ours.size()) << reader;
            for (size_t r = 0; r < ours.size(); ++r)
                for (auto& [key, value] : ours[r].items()) {
                    if (value.is_null() && !(nullsToo && std::string(reader) == "dbf")) continue;
                    EXPECT_TRUE(sameValue(theirs[r][key], value))
                        << reader << ", " << table << " row " << r + 1 << ", " << key << ": "
                        << theirs[r][key].dump() << " vs " << value.dump();
                }
        }
    }
};

TEST_F(CreatedLayout, ExtendedTablesReadInThePeersAndSortKeepsTheLayout) {
    zdbf(
        "create e.dbf --layout extended NAME:C:10:null CNT:I:null AMT:Y:null STAMP:T:null "
        "RATIO:B:null NOTES:M:null PIC:G:null SHOT:P:null N:N:8:2:null D:D:null OK:L");
    zdbf(
        "append e.dbf NAME=Ann CNT=5 AMT=-1.5 STAMP=2024-01-02T03:04:05.006 RATIO=0.25 "
        "NOTES=hello PIC=AAEC SHOT=/w== N=3.5 D=2024-05-06 OK=true");
    // The nullable fields not named here, such as STAMP and AMT, must come out null, which gives
    // the peers and the sort a record with nulls.
    zdbf("append e.dbf NAME=Bob CNT=-7 NOTES=x");
    const json info = json::parse(zdbf("info e.dbf --json"));
    EXPECT_EQ(info["version"], 0x30);
    EXPECT_EQ(info["layout"], "extended");
    // The eleven fields asked for; the column that holds the null flags is not listed.
    EXPECT_EQ(info["fields"].size(), 11u);
    EXPECT_TRUE(info["fields"][0]["nullable"].get<bool>());
    const json rows = json::parse(zdbf("export e.dbf --format json"));
    EXPECT_EQ(rows[0]["STAMP"], "2024-01-02T03:04:05.006");
    EXPECT_EQ(rows[0]["AMT"], "-1.5000");
    EXPECT_TRUE(rows[1]["STAMP"].is_null());  // not given: null
    expectPeersRead("e.dbf", true);

    // Descending order puts Bob before Ann, the reverse of the order of entry, so a sort that
    // merely copied the table would fail the comparisons below.
    zdbf("sort e.dbf s.dbf --key NAME:desc");
    EXPECT_EQ(json::parse(zdbf("info s.dbf --json"))["layout"], "extended");
    const json sorted = json::parse(zdbf("export s.dbf --format json"));
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0], rows[1]);
    EXPECT_EQ(sorted[1], rows[0]);  // the milliseconds and the nulls too
    expectPeersRead("s.dbf", true);
    zdbf("check e.dbf");
    zdbf("check s.dbf");
    // Keys compare as bytes: a binary kind has no such order, and is refused.
    const auto bySum = zt::runCommand(
        zt::shellQuote(zt::buildPath("zdbf")) + " sort e.dbf t.dbf --key CNT", dir.path());
    // Run directly because zdbf() fails the test on a nonzero status. The message must name the
    // type, so that a refusal for some other reason does not pass.
    EXPECT_NE(bySum.status, 0);
    EXPECT_NE(bySum.err.find("type I"), std::string::npos) << bySum.err;
}

TEST_F(CreatedLayout, FptMemoAndLevel4Tables) {
    zdbf("create f.dbf --layout fpt-memo NAME:C:10 NOTES:M PIC:P");
    zdbf("append f.dbf NAME=x NOTES=memo PIC=AAEC");
    EXPECT_EQ(json::parse(zdbf("info f.dbf --json"))["version"], 0xF5);
    expectPeersRead("f.dbf", false);
    zdbf("create l.dbf --layout level4 NAME:C:10 NOTES:M PIC:G");
    // The base64 text stands for the bytes 00 01 1A 1A 00. A reader that ended the memo at a zero
    // byte or at 0x1A would return it cut short.
    zdbf("append l.dbf NAME=x NOTES=memo4 PIC=AAEaGgA=");
    EXPECT_EQ(json::parse(zdbf("info l.dbf --json"))["version"], 0x8B);
    const json level4 = json::parse(zdbf("export l.dbf --format json"))[0];
    EXPECT_EQ(level4["NOTES"], "memo4");
    EXPECT_EQ(level4["PIC"], "AAEaGgA=");  // 0x00 and 0x1A in a level-4 blob
    for (const std::string table : {"f.dbf", "l.dbf"}) zdbf("check " + table);
}

TEST_F(CreatedLayout, InfoNamesAProductionIndexFlag) {
    zdbf("create p.dbf NAME:C:5");
    json info = json::parse(zdbf("info p.dbf --json"));
    EXPECT_EQ(info["layout"], "standard");
    // Without the flag the key is absent, not false.
    EXPECT_FALSE(info.contains("production_index"));
    std::vector<uint8_t> bytes = zt::readFile(dir.file("p.dbf"));
    // Only the lowest bit is set, and the other bits of the byte keep their values. No zdbf
    // command is running at this point, so the file can be rewritten whole.
    bytes[28] |= 0x01;  // other software keeps an index file for it
    zt::writeFile(dir.file("p.dbf"), bytes);
    info = json::parse(zdbf("info p.dbf --json"));
    EXPECT_EQ(info["production_index"], true);
    EXPECT_NE(zdbf("info p.dbf").find("production index: flagged"), std::string::npos);
}

TEST_F(CreatedLayout, FieldsOutsideTheirLayoutAreRefused) {
    for (const char* args :
         {"t.dbf CNT:I", "t.dbf --layout fpt-memo N:C:5:null", "t.dbf --layout extended O:O",
          "t.dbf --layout extended X:0:1", "t.dbf --layout nosuch N:C:5"}) {
        auto r =
            zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " create " + args, dir.path());
        EXPECT_NE(r.status, 0) << args;
        EXPECT_FALSE(std::filesystem::exists(dir.file("t.dbf"))) << args;
    }
}

}  // namespace
