// Appending many records with one call: the bytes that append and write give record by record,
// in each layout, code page and with write-through; all or none in exclusive use, record by
// record in shared use.
#include <stdexcept>
#include <string>

#include "api/api_test.h"

using apitest::ApiTest;
using zephdbf::FieldDef;
using zephdbf::RecordWriter;
using zephdbf::Table;

namespace {

// Record i's values; NAME ends in i and holds a letter outside ASCII.
void fill(RecordWriter& w, uint32_t i) {
    const std::string name = "N\xC3\xA9" + std::to_string(i);
    w.put(0u, name).put(1u, double(i) * 1.25 - 300.0);
    w.put(2u, zephdbf::Date{1950 + int(i % 70), 1 + int(i % 12), 1 + int(i % 28)});
    w.put(3u, i % 3 == 0);
}

std::vector<FieldDef> fields(bool nullable) {
    std::vector<FieldDef> f = {
        {"NAME", 'C', 14}, {"AMT", 'N', 10, 2}, {"BORN", 'D'}, {"OK", 'L'}, {"NOTES", 'M'}};
    if (nullable) {
        // Left unwritten: it stays null, as in a record append gives.
        FieldDef extra{"EXTRA", 'C', 5};
        extra.nullable = true;
        f.push_back(extra);
    }
    return f;
}

}  // namespace

TEST_F(ApiTest, AppendRecordsLaysOutTheBytesOfAppendAndWrite) {
    struct Case {
        const char* name;
        zephdbf::Layout layout;
        bool ansi;
        bool writeThrough;
    } cases[] = {{"standard", zephdbf::Layout::Standard, true, false},
                 {"OEM", zephdbf::Layout::Standard, false, false},
                 {"extended", zephdbf::Layout::Extended, true, false},
                 {"level 4", zephdbf::Layout::Level4, true, false},
                 {"write-through", zephdbf::Layout::Standard, true, true}};
    // Enough records for several blocks of the call and many cache pages.
    constexpr uint32_t kRecords = 2500;
    for (const Case& c : cases) {
        zephdbf::CreateOptions o;
        o.layout = c.layout;
        o.ansi = c.ansi;
        const bool nullable = c.layout == zephdbf::Layout::Extended;
        rt.setWriteThrough(c.writeThrough);
        const std::string one = file(std::string(c.name) + "-one.dbf");
        const std::string all = file(std::string(c.name) + "-all.dbf");
        {
            Table t = rt.create(one, fields(nullable), o);
            for (uint32_t i = 0; i <= kRecords; ++i) {
                t.append();
                t.write([&](RecordWriter& w) { fill(w, i); });
            }
        }
        {
            Table t = rt.create(all, fields(nullable), o);
            // After a record there already.
            t.append();
            t.write([&](RecordWriter& w) { fill(w, 0); });
            const uint32_t first =
                t.appendRecords(kRecords, [](RecordWriter& w, uint32_t i) { fill(w, i + 1); });
            EXPECT_EQ(first, 2u) << c.name;
            EXPECT_EQ(t.count(), kRecords + 1) << c.name;
            EXPECT_EQ(t.recno(), kRecords + 1) << c.name;  // the last one is current
            EXPECT_EQ(t.getString(0u), "N\xC3\xA9" + std::to_string(kRecords)) << c.name;
            if (nullable) {
                EXPECT_TRUE(t.isNull(t.index("EXTRA"))) << c.name;
            }
        }
        EXPECT_EQ(zt::readFile(all), zt::readFile(one)) << c.name;
    }
    rt.setWriteThrough(false);
}

TEST_F(ApiTest, AppendRecordsLandsAllOrNoneInExclusiveUse) {
    for (bool writeThrough : {false, true}) {
        rt.setWriteThrough(writeThrough);
        const std::string path = file(writeThrough ? "through.dbf" : "cached.dbf");
        {
            Table t = rt.create(path, fields(false));
            t.append();
            t.write([](RecordWriter& w) { fill(w, 0); });
        }
        const auto before = zt::readFile(path);
        Table t = rt.open(path);
        // The fill fails in the third block, after two blocks went to the driver.
        EXPECT_THROW(t.appendRecords(3000,
                                     [](RecordWriter& w, uint32_t i) {
                                         if (i == 2500) throw std::runtime_error("stop");
                                         fill(w, i);
                                     }),
                     std::runtime_error);
        EXPECT_EQ(t.count(), 1u);
        // A value that does not fit fails the same way, with the library's error.
        EXPECT_THROW(t.appendRecords(2, [](RecordWriter& w, uint32_t i) { w.put(1u, 1e12 + i); }),
                     zephdbf::Error);
        EXPECT_EQ(t.count(), 1u);
        t.close();
        EXPECT_EQ(zt::readFile(path), before) << writeThrough;
    }
    rt.setWriteThrough(false);
}

TEST_F(ApiTest, AppendRecordsInSharedUseLandsEachRecordAlone) {
    rt.create(file("s.dbf"), fields(false)).close();
    Table t = rt.open(file("s.dbf"), opening(true));
    EXPECT_EQ(t.appendRecords(3, fill), 1u);
    EXPECT_THROW(t.appendRecords(5,
                                 [](RecordWriter& w, uint32_t i) {
                                     if (i == 2) throw std::runtime_error("stop");
                                     fill(w, 10 + i);
                                 }),
                 std::runtime_error);
    t.unlock();
    Table reader = rt.open(file("s.dbf"), opening(true));
    ASSERT_EQ(reader.count(), 5u);  // the three, then the two filled before the failure
    reader.go(5);
    EXPECT_EQ(reader.getString(0u),
              "N\xC3\xA9"
              "11");
    EXPECT_EQ(reader.getNumber(1u), 11 * 1.25 - 300.0);
}

TEST_F(ApiTest, AppendRecordsIsRefusedOnAReadOnlyTable) {
    rt.create(file("r.dbf"), fields(false)).close();
    Table t = rt.open(file("r.dbf"), opening(false, true));
    EXPECT_THROW(t.appendRecords(2, fill), zephdbf::Error);
    EXPECT_EQ(t.count(), 0u);
    EXPECT_EQ(t.appendRecords(0, fill), 0u);  // nothing asked, nothing refused
}

TEST_F(ApiTest, AppendRecordsTakesWholeRecordsAsPutRecordDoes) {
    const std::vector<FieldDef> plain = {{"NAME", 'C', 6}, {"QTY", 'N', 4}};
    // Laid out by the program: a deleted one, and a byte outside ASCII as the host holds it.
    const std::vector<std::string> records = {" abc     12", "*gone    -3", " \xE9t\xE9   1234"};
    for (bool ansi : {true, false}) {
        zephdbf::CreateOptions o;
        o.ansi = ansi;
        const std::string one = file(ansi ? "one.dbf" : "one-oem.dbf");
        const std::string all = file(ansi ? "all.dbf" : "all-oem.dbf");
        {
            Table t = rt.create(one, plain, o);
            for (const std::string& r : records)
                t.appendRecord([&](Table& table) { table.putRecord(r); });
        }
        {
            Table t = rt.create(all, plain, o);
            EXPECT_EQ(
                t.appendRecords(3, [&](RecordWriter& w, uint32_t i) { w.putRecord(records[i]); }),
                1u);
            // A record of another length is refused, and the call lands none of its records.
            EXPECT_THROW(
                t.appendRecords(2, [&](RecordWriter& w,
                                       uint32_t i) { w.putRecord(i == 0 ? records[0] : "short"); }),
                zephdbf::Error);
            EXPECT_EQ(t.count(), 3u);
        }
        EXPECT_EQ(zt::readFile(all), zt::readFile(one)) << ansi;
    }
}
