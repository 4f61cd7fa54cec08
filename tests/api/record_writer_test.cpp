// Several fields written with one call: the same bytes as put, all or nothing, and the rules
// of put (locks, read-only, field types) still apply.
#include <filesystem>
#include <string>

#include "api/api_test.h"

using apitest::ApiTest;
using zephdbf::RecordWriter;
using zephdbf::Table;

namespace {

// The tests below address these fields by index, 0 for NAME up to 5 for NOTES. The memo field
// comes last, so a loop over indexes 0 to 4 covers the fields stored in the record itself.
std::vector<zephdbf::FieldDef> mixedFields() {
    return {{"NAME", 'C', 12}, {"AMT", 'N', 8, 2}, {"RATE", 'F', 10, 4},
            {"BORN", 'D'},     {"OK", 'L'},        {"NOTES", 'M'}};
}

}  // namespace

TEST_F(ApiTest, WriterLaysOutTheBytesPutDoes) {
    Table byPut = rt.create(file("p.dbf"), mixedFields());
    Table byWriter = rt.create(file("w.dbf"), mixedFields());
    // The rows sit on the edges of the fields: a character of two UTF-8 bytes, a text that fills
    // all 12 places, a blank date, and 1.005, which has to be rounded to two decimals. 99999.99
    // takes exactly the 8 places of AMT.
    struct Row {
        const char* name;
        double amount;
        const char* rate;
        zephdbf::Date born;
        bool ok;
    } rows[] = {{"M\xC3\xBCller", -12.5, "0.1", {1999, 12, 31}, true},
                {"", 1.005, "-3.14159", {}, false},
                {"exactly12chr", 99999.99, "1.5e3", {2024, 2, 29}, true}};
    for (const Row& r : rows) {
        byPut.append();
        byPut.put(0u, r.name);
        byPut.put(1u, r.amount);
        byPut.putNumberText(2u, r.rate);
        byPut.put(3u, r.born);
        byPut.put(4u, r.ok);
        byWriter.append();
        byWriter.write([&](RecordWriter& w) {
            w.put(0u, r.name).put(1u, r.amount).putNumberText(2u, r.rate).put(3u, r.born);
            w.put(4u, r.ok);
        });
        // Both tables still stand on the record just appended, so raw compares the same row. NOTES
        // is left out because neither side writes it.
        for (uint32_t f = 0; f < 5; ++f) EXPECT_EQ(byWriter.raw(f), byPut.raw(f)) << r.name << f;
    }
    byWriter.close();
    Table again = rt.open(file("w.dbf"));
    again.go(3);
    EXPECT_EQ(again.getString(0u), "exactly12chr");
    // "1.5e3" was normalized on writing: 1500 with the field's four decimals.
    EXPECT_EQ(again.getNumberText(2u), "1500.0000");
}

TEST_F(ApiTest, WriterWritesNothingWhenAValueDoesNotFit) {
    Table t = rt.create(file("w.dbf"), mixedFields());
    t.append();
    // Known values that each refused write below must leave in place.
    t.write([](RecordWriter& w) { w.put(0u, "kept").put(1u, 1.0); });
    // Most cases put a value that fits before the one that fails, so a writer that stored fields
    // one by one would leave "lost" or 2.00 behind. 123456.0 needs nine places as "123456.00"
    // where AMT has eight, and "thirteen char" has 13 characters for a field of 12.
    struct Case {
        const char* what;
        std::function<void(RecordWriter&)> fill;
    } cases[] = {
        {"too wide a number", [](RecordWriter& w) { w.put(0u, "lost").put(1u, 123456.0); }},
        {"too long a text", [](RecordWriter& w) { w.put(1u, 2.0).put(0u, "thirteen char"); }},
        {"no number", [](RecordWriter& w) { w.put(0u, "lost").putNumberText(1u, "1,5"); }},
        {"not a date",
         [](RecordWriter& w) {
             w.put(0u, "lost").put(3u, zephdbf::Date{2023, 2, 29});
         }},
        {"a memo field", [](RecordWriter& w) { w.put(0u, "lost").put(5u, "text"); }},
        {"a number into text", [](RecordWriter& w) { w.put(0u, 1.0); }},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(t.write(c.fill), zephdbf::Error) << c.what;
        EXPECT_EQ(t.getString(0u), "kept") << c.what;
        EXPECT_EQ(t.getNumberText(1u), "1.00") << c.what;
    }
}

TEST_F(ApiTest, WriterKeepsTheLockAndReadOnlyRules) {
    people("s.dbf", {{"Ann", "Rome", 30}}).close();
    Table reader = rt.open(file("s.dbf"), opening(false, true));
    EXPECT_THROW(reader.write([](RecordWriter& w) { w.put(0u, "Bob"); }), zephdbf::Error);
    reader.close();
    Table shared = rt.open(file("s.dbf"), opening(true));
    // Shared use without a lock is refused. The table is not moved after opening, so the write
    // goes to the current record, and the lock on record 1 taken next is enough for it.
    EXPECT_THROW(shared.write([](RecordWriter& w) { w.put(0u, "Bob"); }), zephdbf::Error);
    ASSERT_TRUE(shared.lockRecord(1));
    shared.write([](RecordWriter& w) { w.put(0u, "Bob").put(2u, 41.0); });
    shared.unlock();
    shared.close();
    Table t = rt.open(file("s.dbf"));
    EXPECT_EQ(t.getString(0u), "Bob");
    EXPECT_EQ(t.getNumber(2u), 41.0);
}

TEST_F(ApiTest, WriterClearsTheNullFlagOfAFieldItWrites) {
    // A table of the extended layout whose fields are all nullable.
    for (const char* ext : {".DBF", ".FPT"})
        std::filesystem::copy_file(zt::fixture(std::string("other/EXTENDED") + ext),
                                   file(std::string("x") + ext));
    Table t = rt.open(file("x.DBF"));
    const uint32_t name = t.index("NAME"), amount = t.index("AMOUNT");
    t.goTop();
    // Both fields are made null first: a write that cleared every flag would fail the check on
    // NAME, one that cleared none the check on AMOUNT.
    t.putNull(name);
    t.putNull(amount);
    t.write([&](RecordWriter& w) { w.put(amount, 2.5); });
    EXPECT_TRUE(t.isNull(name));  // not written: still null
    EXPECT_FALSE(t.isNull(amount));
    EXPECT_EQ(t.getNumber(amount), 2.5);
}
