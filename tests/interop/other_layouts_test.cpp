// Tables of the layouts other software writes, made by python3-dbf: zdbf reads the values
// python3-dbf reads, and the tables zdbf changes read back in python3-dbf and dbfread with
// the values zdbf wrote.
#include <filesystem>

#include "interop/zdbf_session.h"

namespace {

using nlohmann::json;

bool sameValue(const json& a, const json& b) {
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    return a == b;
}

class OtherLayout : public ::testing::TestWithParam<const char*>, protected interop::ZdbfSession {
  protected:
    std::string table() const { return std::string(GetParam()) + ".DBF"; }
    json load() {
        for (const char* ext : {".DBF", ".FPT"})
            std::filesystem::copy_file(zt::fixture(std::string("other/") + GetParam() + ext),
                                       dir.file(std::string(GetParam()) + ext));
        std::ifstream in(zt::fixture(std::string("other/") + GetParam() + ".json"));
        return json::parse(in);
    }
    json exported() { return json::parse(zdbf("export " + table() + " --format json")); }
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
        ASSERT_EQ(got.size(), want.size()) << who;
        for (size_t r = 0; r < want.size(); ++r)
            for (auto& [key, value] : want[r].items()) {
                if (!nullsToo && value.is_null()) continue;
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
}

TEST_P(OtherLayout, ChangedTablesReadBackInThePeers) {
    load();
    const bool extended = std::string(GetParam()) == "EXTENDED";
    const std::string longer(900, 'L');
    if (extended) {
        zdbf("append " + table() +
             " NAME=Zed COUNT=-5 RATIO=2.25 STAMP=2025-06-07T08:09:10.123 PRICE=-1.23456"
             " NOTES=new PHOTO=AAEC AMOUNT=9.99 DAY=2025-01-01 OK=true");
        // Empty text makes a nullable field null; a null one takes a value.
        zdbf("update " + table() + " 1 PRICE= RATIO= NOTES=" + longer);
        zdbf("update " + table() + " 2 COUNT=77 NOTES=short STAMP=2000-02-29T12:00:00");
    } else {
        zdbf("append " + table() + " NAME=Zed NOTES=new PHOTO=AAEC PIC=/w== AMOUNT=9.99");
        zdbf("update " + table() + " 1 NOTES=" + longer + " PHOTO=");
        zdbf("update " + table() + " 3 NOTES=short");
    }
    const json ours = exported();
    ASSERT_EQ(ours.size(), extended ? 5u : 4u);
    EXPECT_EQ(ours[0]["NOTES"], longer);
    if (extended) {
        EXPECT_TRUE(ours[0]["PRICE"].is_null());
        EXPECT_EQ(ours[1]["COUNT"], 77);
        EXPECT_EQ(ours[4]["PRICE"], "-1.2346");
        EXPECT_TRUE(ours[4]["PIC"].is_null());  // a new record's nullable fields start null
    }
    json dbfRows = json::array(), dbfreadRows = json::array();
    for (json& row : otherPeer("dbf")) dbfRows.push_back(row);
    for (json& row : otherPeer("dbfread")) dbfreadRows.push_back(row);
    // python3-dbf knows nulls; dbfread reads the bytes beneath them.
    expectRows(dbfRows, ours, true, "python3-dbf");
    expectRows(dbfreadRows, ours, false, "dbfread");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OtherLayout, ::testing::Values("EXTENDED", "FPTMEMO"));

}  // namespace
