// Two Tables on one shared table in one process: their record and file locks exclude each
// other as locks of two processes would.
#include "api/api_test.h"

namespace {

using apitest::ApiTest;
using zephdbf::Table;

// Each test starts from a fresh table of three records. It is closed at once because the exclusive
// hold of its creation would keep the shared opens out.
class SharedUse : public ApiTest {
  protected:
    SharedUse() { people("s.dbf", {{"a", "x", 1}, {"b", "y", 2}, {"c", "z", 3}}).close(); }
    Table openShared() { return rt.open(file("s.dbf"), opening(true)); }
};

TEST_F(SharedUse, RecordLocksExcludeEachOther) {
    Table one = openShared();
    Table two = openShared();
    EXPECT_TRUE(one.lockRecord(1));
    EXPECT_FALSE(two.lockRecord(1));
    EXPECT_TRUE(two.lockRecord(2));
    EXPECT_FALSE(one.lockFile());  // another holds a record
    // With true the lock is added to those already held, so `one` now holds records 1 and 3.
    EXPECT_TRUE(one.lockRecord(3, true));
    EXPECT_FALSE(two.lockRecord(3, true));
    // Gives up record 1 alone, which `two` can then add to its lock on 2. Without a number, unlock
    // gives up everything the table holds.
    one.unlock(1);
    EXPECT_TRUE(two.lockRecord(1, true));
    one.unlock();
    two.unlock();
    // A file lock needs every record free of other holders, and while it is held the other table
    // gets neither a record nor the file.
    EXPECT_TRUE(two.lockFile());
    EXPECT_FALSE(one.lockRecord(1));
    EXPECT_FALSE(one.lockFile());
    two.unlock();
    EXPECT_TRUE(one.lockFile());
}

TEST_F(SharedUse, ChangesNeedALockAndTheOtherTableSeesThem) {
    Table one = openShared();
    Table two = openShared();
    one.go(2);
    EXPECT_THROW(one.put("NAME", "changed"), zephdbf::Error);  // not locked
    ASSERT_TRUE(one.lockRecord(2));
    one.put("NAME", "changed");
    // The change is flushed while the lock is still held, so whoever reads after the unlock finds
    // it in the file.
    one.flush();
    one.unlock();
    two.go(2);
    EXPECT_EQ(two.getString("NAME"), "changed");

    one.append();  // locks the new record for itself
    one.put("NAME", "new");
    EXPECT_EQ(one.recno(), 4u);
    EXPECT_FALSE(two.lockRecord(4));
    one.unlock();
    // `two` was opened when there were three records, so the count has to follow the file as it
    // grows.
    EXPECT_EQ(two.count(), 4u);
    two.go(4);
    EXPECT_EQ(two.getString("NAME"), "new");
}

TEST_F(SharedUse, ClosingATableReleasesItsLocks) {
    Table two = openShared();
    {
        Table one = openShared();
        ASSERT_TRUE(one.lockFile());
        EXPECT_FALSE(two.lockRecord(1));
    }
    // Nothing unlocked the file explicitly; the destructor of `one` closed it and its lock went
    // with it.
    EXPECT_TRUE(two.lockRecord(1));
}

// Checks both orders: whichever way of opening comes first keeps the other out.
TEST_F(SharedUse, ExclusiveAndSharedOpensExcludeEachOther) {
    {
        Table shared = openShared();
        EXPECT_THROW(rt.open(file("s.dbf")), zephdbf::Error);
    }
    Table exclusive = rt.open(file("s.dbf"));
    EXPECT_THROW(openShared(), zephdbf::Error);
}

}  // namespace
