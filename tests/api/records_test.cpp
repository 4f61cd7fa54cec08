// Tables through the C++ library: lifetime, the cursor, typed values, memo texts, objects and
// the record and maintenance calls.
#include <limits>
#include <optional>

#include "api/api_test.h"

namespace {

using apitest::ApiTest;
using zephdbf::Date;
using zephdbf::Table;

// The record count stands in bytes 4 to 7 of the header, lowest byte first. The top byte is cast
// before its shift because a uint8_t is promoted to int, where a value of 128 or more shifted by
// 24 would not fit.
uint32_t headerCount(const std::vector<uint8_t>& b) {
    return b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
}

TEST_F(ApiTest, TableClosesWhenItGoesAndMovesKeepItOpen) {
    {
        Table t = people("p.dbf", {{"Ann", "Oslo", 31}});
        EXPECT_THROW(rt.open(file("p.dbf")), zephdbf::Error);  // still held exclusively
        Table moved = std::move(t);
        // The move hands the open table over, so exactly one of the two objects closes it when the
        // scope ends.
        EXPECT_FALSE(t.isOpen());
        ASSERT_TRUE(moved.isOpen());
        moved.goTop();
        EXPECT_EQ(moved.getString("NAME"), "Ann");
    }
    // This exclusive open works because the end of the scope closed the table; the same call was
    // refused inside it.
    Table again = rt.open(file("p.dbf"));
    EXPECT_EQ(again.count(), 1u);
    again.close();
    EXPECT_FALSE(again.isOpen());
    EXPECT_THROW(again.goTop(), zephdbf::Error);
    again.close();  // a second close is harmless
}

TEST_F(ApiTest, CursorMovesAndReportsItsEnds) {
    Table t = people("p.dbf", {{"a", "x", 1}, {"b", "y", 2}, {"c", "z", 3}});
    EXPECT_EQ(t.count(), 3u);
    t.goTop();
    EXPECT_EQ(t.recno(), 1u);
    EXPECT_FALSE(t.bof());
    t.skip(-1);
    // Skipping back from the first record sets bof but leaves the cursor on record 1, so the
    // record stays readable.
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.recno(), 1u);
    t.goBottom();
    EXPECT_EQ(t.getString(0), "c");
    t.skip();
    EXPECT_TRUE(t.eof());
    // The end of file has the number after the last record, here 3 + 1. A go far past the end, as
    // to 99 below, is no error and also ends at the end of file.
    EXPECT_EQ(t.recno(), 4u);
    t.go(2);
    EXPECT_EQ(t.getString("name"), "b");  // names in any case
    t.go(99);
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(names(t), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ApiTest, TypedValuesByNameAndIndexSurviveReopening) {
    {
        Table t = rt.create(file("v.dbf"), {{"NAME", 'C', 10},
                                            {"AMOUNT", 'N', 10, 2},
                                            {"RATE", 'F', 12, 5},
                                            {"BORN", 'D'},
                                            {"OK", 'L'},
                                            {"NOTES", 'M'}});
        ASSERT_EQ(t.fields().size(), 6u);
        // Offsets count from the start of the record, whose first byte is the deletion mark: 1 +
        // 10 bytes of NAME = 11.
        EXPECT_EQ(t.fields()[1].offset, 11u);
        EXPECT_EQ(t.index("born"), 3u);
        // Looking up an unknown name with fieldIndex gives -1, whereas put with an unknown name
        // throws.
        EXPECT_EQ(t.fieldIndex("NOPE"), -1);
        t.append();
        t.put("NAME", "Ann  ");
        t.put(1, -1234.567);  // rounded to the field's two decimals
        t.put("RATE", 0.03125);
        t.put("BORN", Date{2024, 2, 29});
        t.put(4, true);
        t.put("NOTES", std::string(3000, 'm') + "end");
        t.append();  // a record left blank
    }
    Table t = rt.open(file("v.dbf"));
    t.go(1);
    // Trailing spaces do not survive: the field is padded with spaces to its width, so the two
    // that were put cannot be told from padding, and getString cuts them all.
    EXPECT_EQ(t.getString(0), "Ann");
    EXPECT_EQ(t.raw(0), "Ann       ");
    EXPECT_EQ(t.getNumber("AMOUNT"), -1234.57);
    // Numbers are stored right-aligned: -1234.567 becomes the eight characters -1234.57 behind two
    // spaces.
    EXPECT_EQ(t.raw(1), "  -1234.57");
    EXPECT_EQ(t.getNumber(2), 0.03125);
    EXPECT_EQ(t.getDate("BORN"), (Date{2024, 2, 29}));
    EXPECT_TRUE(t.getLogical("OK"));
    EXPECT_EQ(t.getMemo(5), std::string(3000, 'm') + "end");
    t.go(2);
    EXPECT_EQ(t.getString("NAME"), "");
    // A blank number is reported as no value rather than 0, while a blank logical below reads as
    // false.
    EXPECT_EQ(t.getNumber("AMOUNT"), std::nullopt);
    EXPECT_TRUE(t.getDate("BORN").blank());
    EXPECT_FALSE(t.getLogical("OK"));
    EXPECT_EQ(t.getMemo(5), "");
    // Blanking a filled record gives spaces back.
    t.go(1);
    // Starts at 1, so NAME keeps its text while every other type is blanked, the memo included.
    for (uint32_t i = 1; i < 6; ++i) t.putBlank(i);
    EXPECT_EQ(t.raw(1), std::string(10, ' '));
    EXPECT_TRUE(t.getDate(3).blank());
    EXPECT_EQ(t.raw(4), " ");
    EXPECT_EQ(t.getMemo(5), "");
}

TEST_F(ApiTest, ValuesThatDoNotFitAreRefusedAndLeaveTheField) {
    Table t = rt.create(file("v.dbf"), {{"NAME", 'C', 3}, {"QTY", 'N', 4, 1}, {"DAY", 'D'}});
    t.append();
    // "12.5" fills the four places exactly. 12345.0 has five digits before the point and cannot
    // fit, and the earlier value must still be there after both refusals.
    t.put("QTY", 12.5);
    EXPECT_THROW(t.put("QTY", 12345.0), zephdbf::Error);
    EXPECT_THROW(t.put("QTY", std::numeric_limits<double>::infinity()), zephdbf::Error);
    EXPECT_EQ(t.getNumber("QTY"), 12.5);
    EXPECT_THROW(t.put("DAY", Date{2023, 2, 29}), zephdbf::Error);
    EXPECT_THROW(t.put("DAY", "2024-01-01"), zephdbf::Error);  // text is no date
    EXPECT_TRUE(t.getDate("DAY").blank());
    EXPECT_THROW(t.put("NOPE", 1), zephdbf::Error);
    EXPECT_THROW(Date::parse("2024-13-01"), zephdbf::Error);
    // The compact form without dashes is accepted too, and an empty text gives the blank date
    // instead of an error.
    EXPECT_EQ(Date::parse("20240131"), (Date{2024, 1, 31}));
    EXPECT_TRUE(Date::parse("").blank());
}

TEST_F(ApiTest, ObjectBytesRoundTripWithTheirType) {
    std::vector<uint8_t> bytes(70000);
    // 7 is odd, so the pattern runs through all 256 byte values, zero among them, before it
    // repeats. The 70000 bytes also exceed 65535, so a length cut to 16 bits would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    {
        Table t = rt.create(file("o.dbf"), {{"NAME", 'C', 5}, {"PIC", 'O'}});
        EXPECT_TRUE(t.info().objectStore);
        t.append();
        t.putObject(1, {"Picture", bytes});
        // The second record gets no object, so that reading it can be checked to give an empty
        // result.
        t.append();
    }
    Table t = rt.open(file("o.dbf"));
    t.go(1);
    auto o = t.getObject("PIC");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->type, "Picture");
    EXPECT_EQ(o->bytes, bytes);
    t.go(2);
    EXPECT_FALSE(t.getObject("PIC"));
}

TEST_F(ApiTest, DeleteRecallHideAndPack) {
    Table t = people("p.dbf", {{"a", "x", 1}, {"b", "x", 2}, {"c", "x", 3}, {"d", "x", 4}});
    t.go(1);
    t.put("NAME", "a");
    t.go(2);
    t.remove();
    EXPECT_TRUE(t.deleted());
    t.go(3);
    t.remove();
    t.recall();
    EXPECT_FALSE(t.deleted());
    t.go(4);
    t.remove();
    // The setting belongs to the runtime and takes effect on a table that is already open. Records
    // 2 and 4 are marked at this point; 3 was marked and recalled, so it stays visible.
    rt.setHideDeleted(true);
    EXPECT_EQ(names(t), (std::vector<std::string>{"a", "c"}));
    rt.setHideDeleted(false);
    EXPECT_EQ(names(t).size(), 4u);
    // Packing removes records 2 and 4 for good and closes the gap, so "c" moves from number 3 to
    // number 2. Its AGE of 3 below shows that the whole record moved with it.
    t.pack();
    EXPECT_EQ(t.count(), 2u);
    EXPECT_EQ(names(t), (std::vector<std::string>{"a", "c"}));
    t.go(2);
    EXPECT_FALSE(t.deleted());
    EXPECT_EQ(t.getNumber("AGE"), 3.0);
}

TEST_F(ApiTest, FlushPutsTheChangesInTheFile) {
    Table t = people("p.dbf", {{"Ann", "Oslo", 31}});
    t.append();
    t.put("NAME", "Bob");
    t.flush();
    // Read while the table is still open, so what is found here was written by flush and not by
    // close.
    auto b = zt::readFile(file("p.dbf"));
    EXPECT_EQ(headerCount(b), 2u);
    // Bytes 8 and 9 hold the length of the header, bytes 10 and 11 that of one record. Record 2
    // therefore starts at header + length, and one more byte skips its deletion mark to reach
    // NAME.
    uint32_t header = b[8] | b[9] << 8;
    uint32_t length = b[10] | b[11] << 8;
    ASSERT_GE(b.size(), header + 2 * length);
    EXPECT_EQ(std::string(b.begin() + header + length + 1, b.begin() + header + length + 4), "Bob");
}

TEST_F(ApiTest, ZapEmptiesTableAndMemoFile) {
    Table t = rt.create(file("m.dbf"), {{"NAME", 'C', 5}, {"NOTES", 'M'}});
    for (int i = 0; i < 5; ++i) {
        t.append();
        t.put("NOTES", std::string(2000, 'x'));
    }
    // Flushed first, so that the size measured next includes the five notes.
    t.flush();
    auto before = zt::readFile(file("m.dbt")).size();
    t.zap();
    t.flush();
    EXPECT_EQ(t.count(), 0u);
    t.goTop();
    EXPECT_TRUE(t.eof());
    EXPECT_LT(zt::readFile(file("m.dbt")).size(), before);
    // The memo file must stay usable after zap: a new note is stored and read back, and the header
    // counts from one again.
    t.append();
    t.put("NOTES", "after");
    EXPECT_EQ(t.getMemo(1), "after");
    t.flush();
    EXPECT_EQ(headerCount(zt::readFile(file("m.dbf"))), 1u);
}

}  // namespace
