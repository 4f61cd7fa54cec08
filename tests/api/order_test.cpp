// Sorting into another table, filters given as callables, and relations that move a child
// table with its parent.
#include "api/api_test.h"

namespace {

using apitest::ApiTest;
using zephdbf::SortKey;
using zephdbf::Table;

class Order : public ApiTest {
  protected:
    Table source() {
        return people("src.dbf", {{"dora", "Oslo", 40},
                                  {"Alan", "rome", 22},
                                  {"carl", "oslo", 35},
                                  {"Bea", "Rome", 51},
                                  {"abe", "Oslo", 18},
                                  {"eve", "Lima", 29}});
    }
    Table target() { return people("dst.dbf", {}); }
};

TEST_F(Order, SortIntoFollowsTheKeysAndIsStable) {
    Table src = source();
    Table dst = target();
    // CITY ignoring case, then AGE downwards; "Oslo"/"oslo" tie on CITY and order by AGE.
    src.sortInto(dst, {{"CITY", false, true}, {"AGE", true, false}});
    EXPECT_EQ(names(dst), (std::vector<std::string>{"eve", "dora", "carl", "abe", "Bea", "Alan"}));
    EXPECT_EQ(dst.count(), 6u);

    Table byCity = people("dst2.dbf", {});
    src.sortInto(byCity, {{"CITY", false, true}});  // ties keep their order in the source
    EXPECT_EQ(names(byCity),
              (std::vector<std::string>{"eve", "dora", "carl", "abe", "Alan", "Bea"}));
}

TEST_F(Order, SortIntoTakesOnlyTheScope) {
    Table src = source();
    zephdbf::SortScope scope;
    scope.forCondition = [](Table& t) { return *t.getNumber("AGE") > 30; };
    Table over30 = people("a.dbf", {});
    src.sortInto(over30, {{"NAME", false, true}}, scope);
    EXPECT_EQ(names(over30), (std::vector<std::string>{"Bea", "carl", "dora"}));

    scope = {};
    scope.start = 2;
    scope.next = 3;
    Table middle = people("b.dbf", {});
    src.sortInto(middle, {{"NAME"}}, scope);
    EXPECT_EQ(names(middle), (std::vector<std::string>{"Alan", "Bea", "carl"}));

    scope = {};
    scope.whileCondition = [](Table& t) { return t.getString("NAME") != "abe"; };
    scope.start = 2;
    Table whileYoung = people("c.dbf", {});
    src.sortInto(whileYoung, {{"NAME"}}, scope);
    EXPECT_EQ(names(whileYoung), (std::vector<std::string>{"Alan", "Bea", "carl"}));

    scope = {};
    scope.record = 6;
    Table one = people("d.dbf", {});
    src.sortInto(one, {{"NAME"}}, scope);
    EXPECT_EQ(names(one), (std::vector<std::string>{"eve"}));

    EXPECT_THROW(src.sortInto(one, {}), zephdbf::Error);
    EXPECT_THROW(src.sortInto(one, {{"NOPE"}}), zephdbf::Error);
}

TEST_F(Order, FilterHidesRecordsUntilCleared) {
    Table src = source();
    src.setFilter([](Table& t) { return t.getString("CITY") == "Oslo"; });
    EXPECT_EQ(names(src), (std::vector<std::string>{"dora", "abe"}));
    src.goBottom();
    EXPECT_EQ(src.getString("NAME"), "abe");
    src.skip(-1);
    EXPECT_EQ(src.getString("NAME"), "dora");
    Table moved = std::move(src);  // the filter belongs to the table, wherever it lives
    EXPECT_EQ(names(moved), (std::vector<std::string>{"dora", "abe"}));
    moved.clearFilter();
    EXPECT_EQ(names(moved).size(), 6u);
}

TEST_F(Order, RelationMovesTheChildWithTheParent) {
    Table child = people("child.dbf", {{"c1", "x", 1}, {"c2", "y", 2}, {"c3", "z", 3}});
    Table parent = rt.create(file("parent.dbf"), {{"NAME", 'C', 5}, {"CHILD", 'N', 3}});
    for (int k : {3, 1, 9}) {
        parent.append();
        parent.put("CHILD", k);
    }
    parent.setRelation(child, [](Table& p) { return uint32_t(*p.getNumber("CHILD")); });
    parent.goTop();
    EXPECT_EQ(child.recno(), 3u);
    EXPECT_EQ(child.getString("NAME"), "c3");
    parent.skip();
    EXPECT_EQ(child.getString("NAME"), "c1");
    parent.skip();
    EXPECT_TRUE(child.eof());         // no record 9
    Table moved = std::move(parent);  // the relation belongs to the table, wherever it lives
    moved.goTop();
    EXPECT_EQ(child.getString("NAME"), "c3");
    moved.clearRelations();
    moved.goBottom();
    EXPECT_EQ(child.getString("NAME"), "c3");  // the child stays where it was
}

// An exception a callable throws reaches the caller of the call that ran it, after the driver
// has finished its steps; the table stays usable.
TEST_F(Order, ExceptionsOfCallablesReachTheCallerAndLeaveTheTableUsable) {
    struct Refused : std::runtime_error {
        Refused() : std::runtime_error("refused") {}
    };
    Table src = source();
    src.setFilter([](Table& t) {
        if (t.getString("NAME") == "carl") throw Refused();
        return true;
    });
    EXPECT_THROW(names(src), Refused);
    src.clearFilter();
    EXPECT_EQ(names(src).size(), 6u);

    Table dst = target();
    zephdbf::SortScope scope;
    scope.forCondition = [](Table&) -> bool { throw Refused(); };
    EXPECT_THROW(src.sortInto(dst, {{"NAME"}}, scope), Refused);
    src.sortInto(dst, {{"NAME"}});
    EXPECT_EQ(dst.count(), 6u);

    Table child = people("child.dbf", {{"c1", "x", 1}});
    src.setRelation(child, [](Table&) -> uint32_t { throw Refused(); });
    src.goTop();
    EXPECT_THROW(child.recno(), Refused);
    src.clearRelations();
    EXPECT_EQ(child.recno(), 2u);  // the failed key left the child at the end of its table
}

}  // namespace
