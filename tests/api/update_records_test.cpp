// Changing many records in one pass: the bytes that go and write give record by record, in
// each layout, code page and with write-through; a change that fails keeps the records before
// it; numbers outside the table, shared use without locks and read-only tables are refused.
#include <stdexcept>
#include <string>

#include "api/api_test.h"

using apitest::ApiTest;
using zephdbf::FieldDef;
using zephdbf::RecordWriter;
using zephdbf::Table;

namespace {

std::vector<FieldDef> fields(bool nullable) {
    std::vector<FieldDef> f = {{"NAME", 'C', 14}, {"AMT", 'N', 10, 2}, {"OK", 'L'}};
    if (nullable) {
        FieldDef extra{"EXTRA", 'C', 5};
        extra.nullable = true;
        f.push_back(extra);
    }
    return f;
}

void original(RecordWriter& w, uint32_t i) {
    w.put(0u, "N\xC3\xA9" + std::to_string(i)).put(1u, double(i)).put(2u, false);
}

// The change of record n: a new amount, and a new name for every third record.
void changed(RecordWriter& w, uint32_t n) {
    w.put(1u, double(n) * 0.5 - 100.0);
    if (n % 3 == 0) w.put(0u, "\xC3\xA9t\xC3\xA9" + std::to_string(n)).put(2u, true);
}

constexpr uint32_t kRecords = 2500;

}  // namespace

TEST_F(ApiTest, UpdateRecordsLaysOutTheBytesOfGoAndWrite) {
    struct Case {
        const char* name;
        zephdbf::Layout layout;
        bool ansi;
        bool writeThrough;
    } cases[] = {{"standard", zephdbf::Layout::Standard, true, false},
                 {"OEM", zephdbf::Layout::Standard, false, false},
                 {"extended", zephdbf::Layout::Extended, true, false},
                 {"write-through", zephdbf::Layout::Standard, true, true}};
    for (const Case& c : cases) {
        zephdbf::CreateOptions o;
        o.layout = c.layout;
        o.ansi = c.ansi;
        const std::string one = file(std::string(c.name) + "-one.dbf");
        const std::string all = file(std::string(c.name) + "-all.dbf");
        for (const std::string& path : {one, all}) {
            Table t = rt.create(path, fields(c.layout == zephdbf::Layout::Extended), o);
            t.appendRecords(kRecords, original);
        }
        rt.setWriteThrough(c.writeThrough);
        // Not from the first record nor to the last, over several blocks of the call.
        const uint32_t first = 3, count = kRecords - 100;
        {
            Table t = rt.open(one);
            for (uint32_t n = first; n < first + count; ++n) {
                t.go(n);
                t.write([&](RecordWriter& w) { changed(w, n); });
            }
        }
        {
            Table t = rt.open(all);
            t.go(10);  // a record among them, current and read before the call
            EXPECT_EQ(t.getNumber(1u), 9.0) << c.name;
            t.updateRecords(first, count, changed);
            EXPECT_EQ(t.recno(), first + count - 1) << c.name;
            EXPECT_EQ(t.getNumber(1u), (first + count - 1) * 0.5 - 100.0) << c.name;
            t.go(10);
            EXPECT_EQ(t.getNumber(1u), 10 * 0.5 - 100.0) << c.name;
        }
        rt.setWriteThrough(false);
        EXPECT_EQ(zt::readFile(all), zt::readFile(one)) << c.name;
    }
}

TEST_F(ApiTest, UpdateRecordsKeepsTheChangesBeforeOneThatFails) {
    Table t = rt.create(file("t.dbf"), fields(false));
    t.appendRecords(kRecords, original);
    // The change fails in the second block of the call, and then with the library's error.
    struct Case {
        const char* what;
        uint32_t failAt;
        std::function<void(RecordWriter&, uint32_t)> change;
    } cases[] = {{"a throw", 1500,
                  [](RecordWriter& w, uint32_t n) {
                      if (n == 1500) throw std::runtime_error("stop");
                      changed(w, n);
                  }},
                 {"a number too wide", 1600, [](RecordWriter& w, uint32_t n) {
                      changed(w, n);
                      if (n == 1600) w.put(1u, 1e12);
                  }}};
    for (const Case& c : cases) {
        if (c.failAt == 1500) {
            EXPECT_THROW(t.updateRecords(1, kRecords, c.change), std::runtime_error);
        } else {
            EXPECT_THROW(t.updateRecords(1, kRecords, c.change), zephdbf::Error);
        }
        t.go(c.failAt - 1);
        EXPECT_EQ(t.getNumber(1u), (c.failAt - 1) * 0.5 - 100.0) << c.what;
        for (uint32_t n : {c.failAt, c.failAt + 1, kRecords}) {
            t.go(n);
            EXPECT_EQ(t.getNumber(1u), double(n - 1)) << c.what << " " << n;
        }
    }
    EXPECT_EQ(t.count(), kRecords);
}

TEST_F(ApiTest, UpdateRecordsRefusesNumbersOutsideTheTableAndKeepsTheRules) {
    rt.create(file("t.dbf"), fields(false)).appendRecords(5, original);
    const auto before = zt::readFile(file("t.dbf"));
    {
        Table t = rt.open(file("t.dbf"));
        for (auto [first, count] : {std::pair<uint32_t, uint32_t>{0, 1}, {6, 1}, {5, 2}, {1, 6}})
            EXPECT_THROW(t.updateRecords(first, count, changed), zephdbf::Error) << first;
        t.updateRecords(2, 0, changed);  // none asked
    }
    {
        Table t = rt.open(file("t.dbf"), opening(false, true));
        EXPECT_THROW(t.updateRecords(1, 2, changed), zephdbf::Error);
    }
    EXPECT_EQ(zt::readFile(file("t.dbf")), before);
    // In shared use a record needs its lock, as with write; the file lock covers them all.
    Table t = rt.open(file("t.dbf"), opening(true));
    EXPECT_THROW(t.updateRecords(1, 2, changed), zephdbf::Error);
    ASSERT_TRUE(t.lockFile());
    t.updateRecords(1, 5, changed);
    t.unlock();
    Table reader = rt.open(file("t.dbf"), opening(true));
    reader.go(3);
    EXPECT_EQ(reader.getString(0u),
              "\xC3\xA9t\xC3\xA9"
              "3");
    EXPECT_EQ(reader.getNumber(1u), 3 * 0.5 - 100.0);
}
