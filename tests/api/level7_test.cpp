// Level-7 tables through the C++ library: read with the getters of the other kinds, opened
// read-only or not at all, and refused as before while other layouts are off.
#include "api/api_test.h"
#include "support/level7_table.h"

namespace {

using zephdbf::Error;

// Reads a prepared level-7 table through the ordinary getters and checks that attempts to change
// it are refused. The constructor writes the table anew for each test and keeps the bytes it
// returns in table_, which the write test compares with the file at the end. Tests that need an
// open table get it from openReadOnly(), since a plain open is itself one of the refused calls.
class Level7 : public apitest::ApiTest {
  protected:
    Level7() { table_ = zt::writeLevel7Table(file("l7"), true); }
    zephdbf::Table openReadOnly() { return rt.open(file("l7.dbf"), opening(false, true)); }
    std::vector<uint8_t> table_;
};

TEST_F(Level7, ValuesReadWithTheOtherKindsGetters) {
    zephdbf::Table t = openReadOnly();
    ASSERT_EQ(t.fields().size(), 10u);
    EXPECT_EQ(t.fields()[1].name, zt::kLevel7LongName);
    EXPECT_EQ(t.info().layout, "level 7 with level-4 DBT memo file (read only)");
    EXPECT_EQ(t.info().languageDriver, "DBWINUS0");
    t.go(1);
    EXPECT_EQ(t.getString("NAME"), "alpha");
    EXPECT_EQ(t.getNumberText(zt::kLevel7LongName), "12.50");
    EXPECT_EQ(t.getInteger("CNT"), -5);
    EXPECT_EQ(t.getInteger("ID"), 1);
    EXPECT_EQ(t.getReal("AMOUNT"), 1.5);
    // An integer field can be read as a real, here -5 as -5.0; reading it as currency further down
    // throws instead.
    EXPECT_EQ(t.getReal("CNT"), -5.0);
    const auto stamp = t.getDateTime("STAMP");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->iso(), "2024-01-31T13:14:15.678");
    EXPECT_EQ(t.getMemo(8), zt::kLevel7Memo);
    EXPECT_EQ(t.getBytes(9), std::vector<uint8_t>{});
    t.go(2);
    EXPECT_EQ(t.getInteger("CNT"), 2147483647);
    EXPECT_EQ(t.getReal("AMOUNT"), -2.25);
    EXPECT_EQ(t.getMemo(8), "");
    const std::string binary = zt::level7Binary();
    EXPECT_EQ(t.getBytes(9), std::vector<uint8_t>(binary.begin(), binary.end()));
    t.go(3);  // a blank record: the binary kinds have no value
    for (const char* name : {"CNT", "ID"}) EXPECT_FALSE(t.getInteger(name)) << name;
    EXPECT_FALSE(t.getReal("AMOUNT"));
    EXPECT_FALSE(t.getDateTime("STAMP"));
    // value() throws bad_optional_access only on an empty optional, so this expects getObject to
    // return nothing rather than throw an Error.
    EXPECT_THROW(t.getObject(7).value(), std::bad_optional_access)
        << "a level-7 O is a double, no object";
    EXPECT_THROW(t.getCurrency("CNT"), Error);

    // The same through the record view of a scan.
    std::vector<std::optional<int64_t>> counts;
    t.forEach([&](zephdbf::RecordView& r) {
        counts.push_back(r.integer(4));
        // Returning true keeps the scan going, so all three records are counted, the blank one as
        // nullopt.
        return true;
    });
    EXPECT_EQ(counts, (std::vector<std::optional<int64_t>>{-5, 2147483647, std::nullopt}));
}

TEST_F(Level7, OpenedForWritingOrWrittenItIsRefusedAndUnchanged) {
    try {
        rt.open(file("l7.dbf"));
        // ADD_FAILURE() records the failure without leaving the test, so the checks below still
        // run.
        ADD_FAILURE() << "a level-7 table opened for writing";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("level 7"), std::string::npos) << e.what();
        EXPECT_EQ(e.subCode(), 1125u);
    }
    {
        zephdbf::Table t = openReadOnly();
        t.go(1);
        EXPECT_THROW(t.put("NAME", "new"), Error);
        EXPECT_THROW(t.put("NOTES", "new text"), Error);
        EXPECT_THROW(t.append(), Error);
        EXPECT_THROW(t.remove(), Error);
        EXPECT_THROW(t.pack(), Error);
        EXPECT_THROW(t.zap(), Error);
    }
    // The block above has ended, so the table object is gone before the whole file is compared
    // byte for byte.
    EXPECT_EQ(zt::readFile(file("l7.dbf")), table_);
}

TEST_F(Level7, WithOtherLayoutsOffTheRefusalStands) {
    // The setting outlives this test's tables, so the value returned here is kept and put back at
    // the end.
    const uint32_t was = zrtSettingSet(ZRT_SET_OTHERLAYOUTS, 0);
    try {
        rt.open(file("l7.dbf"), opening(false, true));
        // FAIL() would return at once and skip the line that restores the setting.
        ADD_FAILURE() << "a level-7 table opened with other layouts off";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("48-byte field descriptors"), std::string::npos)
            << e.what();
    }
    zrtSettingSet(ZRT_SET_OTHERLAYOUTS, was);
}

}  // namespace
