// Records read in place: the view decodes the same values the getters do, and forEach
// visits the records skip reaches.
#include <string>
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
