// Records read in place: the view decodes the same values the getters do, and forEach
// visits the records skip reaches.
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/api_test.h"

using apitest::ApiTest;
using zephdbf::RecordView;
using zephdbf::Table;

TEST_F(ApiTest, ViewReadsWhatTheGettersRead) {
    Table t = rt.create(file("v.dbf"), {{"NAME", 'C', 12},
                                        {"CITY", 'C', 10},
                                        {"AMT", 'N', 8, 2},
                                        {"BORN", 'D'},
                                        {"OK", 'L'},
                                        {"RATE", 'F', 10, 4}});
    t.append();  // all blank
    t.append();
    t.put("NAME", "M\xC3\xBCller");  // a character the code page converts
    t.put("CITY", "K\xC3\xB6ln");
    t.put("AMT", -12.5);
    t.put("BORN", zephdbf::Date{1999, 12, 31});
    t.put("OK", true);
    t.putNumberText("RATE", "0.1");
    t.remove();
    t.append();
    t.put("NAME", "Ann");
    t.putNumberText("AMT", "12345.67");
    t.put("OK", false);
    for (t.goTop(); !t.eof(); t.skip()) {
        RecordView v = t.view();
        const std::string_view name = v.text(0), city = v.text(1);
        EXPECT_EQ(name, t.getString(0u));  // each field's text stays while the view does
        EXPECT_EQ(city, t.getString(1u));
        EXPECT_EQ(v.numberText(2), t.getNumberText(2u));
        EXPECT_EQ(v.number(2), t.getNumber(2u));
        EXPECT_EQ(v.date(3), t.getDate(3u));
        EXPECT_EQ(v.logical(4), t.getLogical(4u));
        EXPECT_EQ(v.number(5), t.getNumber(5u));
        EXPECT_EQ(v.bytes(2), t.raw(2u));
        EXPECT_EQ(v.deleted(), t.deleted());
        EXPECT_EQ(v.recno(), t.recno());
    }
    RecordView v = t.view();  // the end of file: a blank record
    EXPECT_EQ(v.text(0), "");
    EXPECT_EQ(v.number(2), std::nullopt);
    EXPECT_THROW(v.text(2), zephdbf::Error);
    EXPECT_THROW(v.number(0), zephdbf::Error);
    EXPECT_THROW(v.date(4), zephdbf::Error);
    EXPECT_THROW(v.logical(3), zephdbf::Error);
}

TEST_F(ApiTest, ForEachVisitsTheRecordsSkipReaches) {
    Table t =
        people("each.dbf",
               {{"Ann", "Oslo", 30}, {"Bob", "Rome", 40}, {"Cy", "Oslo", 50}, {"Di", "Rome", 60}});
    t.go(2);
    t.remove();
    auto visited = [&](uint32_t from = 0) {
        std::vector<std::string> out;
        t.forEach(
            [&](RecordView& r) {
                EXPECT_EQ(r.recno(), t.recno());  // also past hidden and filtered records
                out.emplace_back(r.text(0));
                return true;
            },
            from);
        return out;
    };
    EXPECT_EQ(visited(), names(t));
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(visited(3), (std::vector<std::string>{"Cy", "Di"}));
    EXPECT_EQ(visited(5), std::vector<std::string>{});
    rt.setHideDeleted(true);
    EXPECT_EQ(visited(), (std::vector<std::string>{"Ann", "Cy", "Di"}));
    rt.setHideDeleted(false);
    t.setFilter([](Table& r) { return r.getString("CITY") == "Rome"; });
    EXPECT_EQ(visited(), (std::vector<std::string>{"Bob", "Di"}));
    t.clearFilter();

    // A visit that says stop leaves the table on its record.
    t.forEach([](RecordView& r) { return r.text(0) != "Cy"; });
    EXPECT_EQ(t.recno(), 3u);

    // What the filter or the visit throws comes out of forEach.
    t.setFilter([](Table& r) -> bool {
        if (r.recno() == 3) throw std::runtime_error("filter failed");
        return true;
    });
    EXPECT_THROW(visited(), std::runtime_error);
    t.clearFilter();
    EXPECT_THROW(t.forEach([](RecordView&) -> bool { throw std::logic_error("visit failed"); }),
                 std::logic_error);
}

// Past the first block of records the driver reads at a time: the visits, the record they
// leave the table on, and a visit that moves or changes the table on its way.
TEST_F(ApiTest, ForEachOverManyRecordsVisitsAsSkipDoes) {
    constexpr uint32_t kRecords = 6000;
    Table t = rt.create(file("many.dbf"), {{"NAME", 'C', 12}, {"AGE", 'N', 4}});
    for (uint32_t i = 1; i <= kRecords; ++i) {
        t.append();
        t.put("NAME", "P" + std::to_string(i));
    }
    auto visits = [&](uint32_t from, const std::function<bool(RecordView&)>& also) {
        std::vector<std::pair<uint32_t, std::string>> out;
        t.forEach(
            [&](RecordView& r) {
                out.emplace_back(r.recno(), std::string(r.text(0)));
                return also(r);
            },
            from);
        return out;
    };
    auto expected = [](uint32_t first, uint32_t last) {
        std::vector<std::pair<uint32_t, std::string>> out;
        for (uint32_t i = first; i <= last; ++i) out.emplace_back(i, "P" + std::to_string(i));
        return out;
    };
    auto always = [](RecordView&) { return true; };

    EXPECT_EQ(visits(0, always), expected(1, kRecords));
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.recno(), kRecords + 1);
    EXPECT_EQ(visits(2600, always), expected(2600, kRecords));

    EXPECT_EQ(visits(0, [](RecordView& r) { return r.recno() != 4000; }), expected(1, 4000));
    EXPECT_EQ(t.recno(), 4000u);
    EXPECT_EQ(t.getString("NAME"), "P4000");

    EXPECT_THROW(visits(0,
                        [](RecordView& r) -> bool {
                            if (r.recno() == 3500) throw std::logic_error("visit failed");
                            return true;
                        }),
                 std::logic_error);
    EXPECT_EQ(t.recno(), 3500u);

    // A visit that uses the table finds it on its record; the skip goes on from where the
    // visit left it, and meets what the visit wrote.
    auto moved = visits(0, [&](RecordView& r) {
        if (r.recno() == 10) {
            EXPECT_EQ(t.recno(), 10u);
            EXPECT_EQ(t.getString("NAME"), "P10");
            t.go(4000);
            t.put("NAME", "CHANGED");
            t.go(3999);
        }
        return true;
    });
    auto want = expected(1, 10);
    auto rest = expected(4000, kRecords);
    rest.front().second = "CHANGED";
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(moved, want);
    EXPECT_TRUE(t.eof());

    // In shared use each record is read as skip reaches it, with the same visits.
    t.close();
    Table shared = rt.open(file("many.dbf"), opening(true));
    std::vector<uint32_t> recnos;
    shared.forEach([&](RecordView& r) {
        recnos.push_back(r.recno());
        return true;
    });
    EXPECT_EQ(recnos.size(), kRecords);
    EXPECT_EQ(recnos.back(), kRecords);
}
