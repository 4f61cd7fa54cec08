// The values of the other layouts' field kinds through the C++ library: integers, doubles,
// currency, date-times, variable fields, blobs and nulls, written and read back.
#include <filesystem>

#include "api/api_test.h"

namespace {

using zephdbf::DateTime;
using zephdbf::Error;
using zephdbf::FieldDef;

// Writes the field kinds of the extended layout, reads them back, and checks which values and
// structures are refused. The first two tests start from extended(), whose single table holds one
// field of each kind tried here; the last shows that the standard and FPT layouts turn such fields
// down at create. Limits are tested from both sides: the first test stores extreme values, the
// second tries values just past them.
class OtherValues : public apitest::ApiTest {
  protected:
    zephdbf::Table extended() {
        zephdbf::CreateOptions o;
        o.layout = zephdbf::Layout::Extended;
        std::vector<FieldDef> fields = {{"CNT", 'I'},   {"RATIO", 'B'},   {"PRICE", 'Y'},
                                        {"STAMP", 'T'}, {"NAME", 'V', 6}, {"CODE", 'Q', 4},
                                        {"PIC", 'G'},   {"NOTE", 'M'},    {"DAY", 'D'}};
        // DAY alone stays not nullable, so the tests can show that putNull throws on it and that a
        // new record leaves it blank, not null.
        for (FieldDef& f : fields) f.nullable = f.name != "DAY";
        return rt.create(file("x.dbf"), fields, o);
    }
};

TEST_F(OtherValues, EachKindRoundTripsAndNullsAreKept) {
    zephdbf::Table t = extended();
    ASSERT_EQ(t.info().layout, "extended with varchar and varbinary");
    t.appendRecord([](zephdbf::Table& r) {
        r.put("CNT", int64_t(-2147483648LL));
        r.put("RATIO", 0.1);
        // Currency goes in as text because this amount is 9223372036854775807 units of 1/10000,
        // the largest 64-bit integer, which a double cannot hold exactly.
        r.putCurrency("PRICE", "922337203685477.5807");
        r.put("STAMP", DateTime::parse("2024-02-29T23:59:59.999"));
        r.put("NAME", "ab");
        // Two bytes in a field of width 4 must come back as two, so the value's length has to be
        // kept along with its bytes.
        r.putBytes("CODE", {0x00, 0x1A});
        r.putBytes("PIC", {0x00, 0x1A, 0xFF});
        r.put("NOTE", "text");
    });
    t.append();  // a new record's nullable fields are null
    t.close();

    // Reopening makes the checks below read what reached the files, not what the first handle held
    // in memory.
    t = rt.open(file("x.dbf"));
    t.go(1);
    EXPECT_EQ(t.getInteger("CNT"), -2147483648LL);
    EXPECT_EQ(t.getReal("RATIO"), 0.1);
    EXPECT_EQ(t.getCurrency("PRICE"), "922337203685477.5807");
    EXPECT_EQ(t.getDateTime("STAMP")->iso(), "2024-02-29T23:59:59.999");
    EXPECT_EQ(t.getString("NAME"), "ab");
    EXPECT_EQ(t.getBytes("CODE"), (std::vector<uint8_t>{0x00, 0x1A}));
    EXPECT_EQ(t.getBytes("PIC"), (std::vector<uint8_t>{0x00, 0x1A, 0xFF}));
    EXPECT_FALSE(t.isNull(t.index("CNT")));
    t.go(2);
    for (const char* name : {"CNT", "RATIO", "PRICE", "STAMP", "NAME", "CODE", "PIC", "NOTE"})
        EXPECT_TRUE(t.isNull(t.index(name))) << name;
    EXPECT_EQ(t.getInteger("CNT"), std::nullopt);
    EXPECT_FALSE(t.isNull(t.index("DAY")));
    EXPECT_THROW(t.putNull(t.index("DAY")), Error);  // not nullable

    // A value ends the null; putNull brings it back; the record view sees the same.
    t.put("CNT", int64_t(7));
    EXPECT_EQ(t.view().integer(t.index("CNT")), 7);
    t.putNull(t.index("CNT"));
    EXPECT_TRUE(t.view().isNull(t.index("CNT")));
}

TEST_F(OtherValues, ValuesThatDoNotFitAreRefusedAndLeaveTheFieldAsItWas) {
    zephdbf::Table t = extended();
    t.append();
    t.put("CNT", int64_t(5));
    t.putCurrency("PRICE", "1.5");
    // 1 << 31 is 2147483648, one more than a signed 32-bit integer can hold; the 2.5 on the next
    // line is in range but not whole, and is not rounded.
    EXPECT_THROW(t.put("CNT", int64_t(1) << 31), Error);
    EXPECT_THROW(t.put("CNT", 2.5), Error);
    EXPECT_THROW(t.putCurrency("PRICE", "922337203685477.5808"), Error);
    EXPECT_THROW(t.putCurrency("PRICE", "1,5"), Error);
    EXPECT_THROW(t.put("NAME", "seven!!"), Error);
    EXPECT_THROW(t.putBytes("CODE", {1, 2, 3, 4, 5}), Error);
    // Built directly, this date never goes through parse, so put itself has to notice that 2023
    // has no 29 February.
    EXPECT_THROW(t.put("STAMP", DateTime{{2023, 2, 29}, 0}), Error);
    EXPECT_THROW(t.getCurrency("CNT"), Error);  // a getter of another kind
    EXPECT_EQ(t.getInteger("CNT"), 5);
    // 1.5 is 15000 units of 1/10000, which also shows that the refused amounts changed nothing.
    EXPECT_EQ(t.getCurrencyUnits("PRICE"), 15000);

    EXPECT_THROW(DateTime::parse("2024-01-01T24:00:00"), Error);
    EXPECT_THROW(DateTime::parse("2024-01-01T10:00"), Error);
    // A space may stand for the T, and .5 means 500 ms: 10 * 3600 * 1000 + 500 = 36000500. The
    // seconds, though, may not be left out, as the line before shows.
    EXPECT_EQ(DateTime::parse("2024-01-01 10:00:00.5").millisecond, 36000500u);
}

TEST_F(OtherValues, TheStandardLayoutRefusesTheOtherKinds) {
    EXPECT_THROW(rt.create(file("s.dbf"), {{"CNT", 'I'}}), Error);
    FieldDef nullable{"NAME", 'C', 5};
    // A C field of width 5 is ordinary, so the nullable flag alone is what gets this structure
    // refused.
    nullable.nullable = true;
    EXPECT_THROW(rt.create(file("s.dbf"), {nullable}), Error);
    zephdbf::CreateOptions fpt;
    fpt.layout = zephdbf::Layout::FptMemo;
    EXPECT_THROW(rt.create(file("s.dbf"), {{"CNT", 'I'}}, fpt), Error);
    // All three creates used this path, so one check at the end covers them.
    EXPECT_FALSE(std::filesystem::exists(file("s.dbf")));
}

}  // namespace
