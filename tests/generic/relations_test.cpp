// Relations between real tables: the child follows its parent lazily, and ending either side
// (clearing, closing, releasing) leaves no relation behind.
#include <gtest/gtest.h>

#include "generic_tables.h"

namespace {

using gt::recno;
using zt::call;

// The key: the parent's NUM field read as the child's record number; counts its calls.
struct Key {
    int calls = 0;
    static int32_t eval(AREA* parent, void* cargo, DBFVALUE* result) {
        ++static_cast<Key*>(cargo)->calls;
        zrtValueInt(result, int32_t(zt::getNumber(parent, 0)));
        return 0;
    }
};

int32_t info(AREA* lpa, uint32_t code) {
    DBFVALUE v{};
    EXPECT_EQ(call<DBFM_INFO>(lpa, SLOT_INFO, code, &v), 0);
    return int32_t(v.ulValue);
}

class Relations : public ::testing::Test {
  protected:
    void SetUp() override {
        // The parent's NUM values name child records: 3, 1, 7 (past the child's end), 2.
        parent = zt::createTable(dir.file("parent.dbf"), {{"NUM", 'N', 5, 0}});
        ASSERT_NE(parent, nullptr);
        for (double n : {3.0, 1.0, 7.0, 2.0}) gt::appendNumber(parent, n);
        child = gt::numbersTable(dir.file("child.dbf"), 5);
        ASSERT_NE(child, nullptr);
    }
    void TearDown() override {
        zt::closeArea(parent);
        zt::closeArea(child);
    }

    zt::TempDir dir;
    AREA* parent = nullptr;
    AREA* child = nullptr;
    Key key;
};

TEST_F(Relations, ChildFollowsLazily) {
    ASSERT_EQ(call<DBFM_AREA>(parent, SLOT_GOTOP), 0);
    ASSERT_EQ(zrtSetRelation(parent, child, &Key::eval, &key), 0);
    EXPECT_EQ(info(parent, ZRT_INFO_CHILDCOUNT), 1);
    EXPECT_EQ(info(child, ZRT_INFO_PARENTCOUNT), 1);
    EXPECT_EQ(recno(child), 3);
    EXPECT_TRUE(gt::flag(child, SLOT_FOUND));

    // Moves of the parent are only posted: the key is not evaluated until the child is used.
    const int before = key.calls;
    ASSERT_EQ(call<DBFM_LONG>(parent, SLOT_SKIP, 1), 0);
    ASSERT_EQ(call<DBFM_LONG>(parent, SLOT_SKIP, 1), 0);
    EXPECT_EQ(key.calls, before);
    EXPECT_NE(zt::dbf(child)->lpdbriPending, nullptr);
    EXPECT_EQ(recno(child), 6);  // key 7 names no record: the phantom record
    EXPECT_TRUE(gt::eof(child));
    EXPECT_FALSE(gt::flag(child, SLOT_FOUND));
    EXPECT_EQ(key.calls, before + 1);

    ASSERT_EQ(call<DBFM_LONG>(parent, SLOT_SKIP, 1), 0);
    EXPECT_EQ(zt::getNumber(child, 0), 2.0);

    // A parent at its end sends the child to the phantom record.
    ASSERT_EQ(call<DBFM_LONG>(parent, SLOT_SKIP, 1), 0);
    EXPECT_TRUE(gt::eof(child));
}

TEST_F(Relations, ClearingEndsTheRelation) {
    ASSERT_EQ(zrtSetRelation(parent, child, &Key::eval, &key), 0);
    ASSERT_EQ(zrtClearRelations(parent), 0);
    EXPECT_EQ(parent->lpChildRelations, nullptr);
    EXPECT_EQ(info(child, ZRT_INFO_PARENTCOUNT), 0);
    const int32_t where = recno(child);
    ASSERT_EQ(call<DBFM_ULONG>(parent, SLOT_GOTO, 4u), 0);
    EXPECT_EQ(recno(child), where);
}

TEST_F(Relations, ClosingEitherSideEndsTheRelation) {
    ASSERT_EQ(zrtSetRelation(parent, child, &Key::eval, &key), 0);
    zt::closeArea(child);  // the child goes first: the parent keeps no relation to it
    child = nullptr;
    EXPECT_EQ(parent->lpChildRelations, nullptr);
    EXPECT_EQ(call<DBFM_LONG>(parent, SLOT_SKIP, 1), 0);

    child = zt::openTable(dir.file("child.dbf"));
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(zrtSetRelation(parent, child, &Key::eval, &key), 0);
    ASSERT_EQ(call<DBFM_AREA>(parent, SLOT_CLOSE), 0);
    EXPECT_EQ(info(child, ZRT_INFO_PARENTCOUNT), 0);
}

TEST_F(Relations, ChainsAndCyclesAreRefused) {
    AREA* grandchild = gt::numbersTable(dir.file("grand.dbf"), 5);
    ASSERT_NE(grandchild, nullptr);
    ASSERT_EQ(zrtSetRelation(parent, child, &Key::eval, &key), 0);
    ASSERT_EQ(zrtSetRelation(child, grandchild, &Key::eval, &key), 0);

    // The chain: parent on record 1 (key 3), child on 3 (NUM 3), grandchild on 3.
    ASSERT_EQ(call<DBFM_AREA>(parent, SLOT_GOTOP), 0);
    EXPECT_EQ(recno(grandchild), 3);
    ASSERT_EQ(call<DBFM_LONG>(parent, SLOT_SKIP, 1), 0);
    EXPECT_EQ(recno(grandchild), 1);

    gt::HandlerProbe probe;
    zrtSetErrorHandler(grandchild, &gt::HandlerProbe::handle, &probe);
    zrtSetErrorHandler(parent, &gt::HandlerProbe::handle, &probe);
    EXPECT_NE(zrtSetRelation(grandchild, parent, &Key::eval, &key), 0);
    EXPECT_NE(zrtSetRelation(parent, parent, &Key::eval, &key), 0);
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(probe.last.uiSubCode, uint32_t(ZRT_SUB_RELATION));
    EXPECT_EQ(grandchild->lpChildRelations, nullptr);

    zt::closeArea(grandchild);
    EXPECT_EQ(child->lpChildRelations, nullptr);
    zrtSetErrorHandler(parent, nullptr, nullptr);
}

}  // namespace
