// Record and file locks of shared tables: what each work area holds, what the other is then
// refused, and the orders in which locks are taken and given up. The two work areas have
// separate open file descriptions, so they exclude each other as two programs do.
#include "lock_fixture.h"

namespace locktest {
namespace {

using Records = std::vector<uint32_t>;

TEST_F(SharedTable, MethodOneReplacesOtherLocksOnlyWhenGranted) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 2), 1u);
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 3), 1u);
    ASSERT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 5), 1u);

    EXPECT_EQ(lock(a_, DBF_LOCK_EXCLUSIVE, 5).returned, 0);
    EXPECT_EQ(lockResult(a_, DBF_LOCK_EXCLUSIVE, 5), 0u);
    EXPECT_EQ(held(a_), (Records{2, 3}));
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 2), 0u) << "a's locks must stay placed";

    ASSERT_EQ(unlockRecord(b_, 5), 0);
    EXPECT_EQ(lockResult(a_, DBF_LOCK_EXCLUSIVE, 5), 1u);
    EXPECT_EQ(held(a_), (Records{5}));
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 2), 1u) << "given-up locks must be free";
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 3), 1u);
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 5), 0u);
}

TEST_F(SharedTable, MethodOneOnAHeldRecordKeepsEveryLock) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 5), 1u);
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 7), 1u);
    EXPECT_EQ(lockResult(a_, DBF_LOCK_EXCLUSIVE, 5), 1u);
    EXPECT_EQ(held(a_), (Records{5, 7}));
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 7), 0u);
}

TEST_F(SharedTable, MethodTwoListsInOrderAndInformationShowsTheList) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 4), 1u);
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 9), 1u);
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 4), 1u) << "a held record is no new entry";
    EXPECT_EQ(held(a_), (Records{4, 9}));

    DBFVALUE list{}, count{};
    ASSERT_EQ(zt::call<DBFM_INFO>(a_, SLOT_INFO, 8u, &list), 0);
    ASSERT_EQ(zt::call<DBFM_INFO>(a_, SLOT_INFO, 31u, &count), 0);
    EXPECT_EQ(list.uiType, uint32_t(DBF_T_POINTER));
    ASSERT_EQ(list.ulValue, reinterpret_cast<uint64_t>(zt::dbf(a_)->lpulLockList));
    EXPECT_EQ(count.uiType, uint32_t(DBF_T_INTEGER));
    EXPECT_EQ(count.ulValue, 2u);

    EXPECT_EQ(unlockRecord(a_, 4), 0);
    EXPECT_EQ(held(a_), (Records{9}));
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 4), 1u);
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 9), 0u);
}

TEST_F(SharedTable, FileLockWritesTheHotRecordAndGivesUpRecordLocksEvenWhenRefused) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 2), 1u);
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 3), 1u);
    ASSERT_EQ(go(a_, 2), 0);
    ASSERT_EQ(zt::putString(a_, 0, "CHANGED"), 0);
    ASSERT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 8), 1u);

    EXPECT_EQ(lockResult(a_, DBF_LOCK_FILE), 0u);
    EXPECT_EQ(held(a_), Records{});
    EXPECT_EQ(zt::dbf(a_)->fFileLocked, 0u);
    EXPECT_EQ(zt::dbf(a_)->fHotBuffer, 0u);

    ASSERT_EQ(go(b_, 2), 0);
    EXPECT_EQ(zt::getString(b_, 0), "CHANGED   ");
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 2), 1u);
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 3), 1u);
}

TEST_F(SharedTable, FileLockExcludesEveryRecordLockOfOthers) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_FILE), 1u);
    EXPECT_EQ(zt::dbf(a_)->fFileLocked, 1u);
    EXPECT_EQ(lockResult(a_, DBF_LOCK_FILE), 1u);
    for (uint32_t n : {1u, 5u, 10u}) EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, n), 0u) << n;
    EXPECT_EQ(lockResult(b_, DBF_LOCK_FILE), 0u);

    // Any unlock while no record lock is held gives the file lock up, whatever the identity.
    EXPECT_EQ(unlockRecord(a_, 4), 0);
    EXPECT_EQ(zt::dbf(a_)->fFileLocked, 0u);
    EXPECT_EQ(lockResult(b_, DBF_LOCK_FILE), 1u);
}

TEST_F(SharedTable, RecordAndFileLocksTogetherAreGivenUpInTwoSteps) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_FILE), 1u);
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 6), 1u);
    EXPECT_EQ(held(a_), (Records{6}));

    EXPECT_EQ(unlockAll(a_), 0);
    EXPECT_EQ(held(a_), Records{});
    EXPECT_EQ(zt::dbf(a_)->fFileLocked, 1u);
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 6), 0u) << "the file lock still covers 6";

    EXPECT_EQ(unlockAll(a_), 0);
    EXPECT_EQ(zt::dbf(a_)->fFileLocked, 0u);
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 6), 1u);
}

// Method 1 while the file lock and a record lock are held: the first unlock gives up record
// 6, the new lock of 5 lies inside the file lock's range, and the second unlock gives up the
// file lock, which must leave the byte of 5 locked.
TEST_F(SharedTable, MethodOneUnderTheFileLockKeepsOnlyTheNewRecord) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_FILE), 1u);
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 6), 1u);
    EXPECT_EQ(lockResult(a_, DBF_LOCK_EXCLUSIVE, 5), 1u);
    EXPECT_EQ(zt::dbf(a_)->fFileLocked, 0u);
    EXPECT_EQ(held(a_), (Records{5}));
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 5), 0u);
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 4), 1u);
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 6), 1u);
}

TEST_F(SharedTable, RequestsOutsideTheTableAskNoService) {
    const uint64_t before = zrtLockServiceCalls();
    EXPECT_EQ(lock(a_, DBF_LOCK_MULTIPLE, 0, DBF_T_INTEGER).result, 0u);
    EXPECT_EQ(lock(a_, DBF_LOCK_EXCLUSIVE, 11, DBF_T_INTEGER).result, 0u);
    EXPECT_EQ(lock(a_, DBF_LOCK_MULTIPLE, 0xFFFFFFFFu, DBF_T_INTEGER).result, 0u);
    EXPECT_EQ(zrtLockServiceCalls(), before);
    EXPECT_EQ(held(a_), Records{});

    // Once another work area has appended record 11, it is counted again and locked.
    ASSERT_EQ(append(b_, 1), 0);
    ASSERT_EQ(unlockAll(b_), 0);
    EXPECT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 11), 1u);
    EXPECT_EQ(zt::dbf(a_)->ulRecCount, 11u);
}

TEST_F(SharedTable, CurrentRecordOnThePhantomIsLockedWithoutRangeTest) {
    ASSERT_EQ(go(a_, 11), 0);
    ASSERT_EQ(zt::dbf(a_)->fPositioned, 0u);
    const uint64_t before = zrtLockServiceCalls();
    EXPECT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE), 1u);
    EXPECT_GT(zrtLockServiceCalls(), before);
    EXPECT_EQ(held(a_), (Records{11}));
    EXPECT_EQ(zt::dbf(a_)->ulRecNo, 11u);
}

TEST_F(SharedTable, UnlockOfARecordNotHeldKeepsTheOthers) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 5), 1u);
    EXPECT_EQ(unlockRecord(a_, 7), 0);
    EXPECT_EQ(held(a_), (Records{5}));
    EXPECT_EQ(unlockRecord(a_, 0), 0) << "0 stands for every record lock";
    EXPECT_EQ(held(a_), Records{});
}

TEST_F(SharedTable, UnlockReturnsTheResultOfItsGoCold) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_EXCLUSIVE, 3), 1u);
    ASSERT_EQ(go(a_, 3), 0);
    ASSERT_EQ(zt::putString(a_, 0, "LOST?"), 0);
    zrtFaultInject("write", 1, ENOSPC);
    EXPECT_NE(unlockAll(a_), 0);
    zrtFaultInject("write", 0, 0);
    EXPECT_EQ(held(a_), Records{}) << "the locks are given up all the same";
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 3), 1u);
}

TEST_F(SharedTable, LockMethodsWithoutMeaningLeaveTheResultAlone) {
    for (uint32_t method : {0u, 4u, 99u}) {
        const LockOutcome out = lock(a_, method, 3);
        EXPECT_EQ(out.returned, 0);
        EXPECT_EQ(out.result, 77u) << method;
    }
    EXPECT_EQ(held(a_), Records{});
}

TEST_F(SharedTable, IdentityOfAWrongTypeIsAnError) {
    zrtClearError(a_);
    const LockOutcome out = lock(a_, DBF_LOCK_MULTIPLE, 3, DBF_T_NUMBER);
    EXPECT_NE(out.returned, 0);
    EXPECT_EQ(out.result, 77u);
    EXPECT_EQ(zrtLastError(a_)->uiSubCode, 1120u);
    EXPECT_EQ(zrtLastError(a_)->uiGenCode, 33u);
    EXPECT_EQ(zrtLastError(a_)->uiDetail, 1u);

    // Unlock looks at the identity only while record locks are held.
    DBFVALUE bad{3, DBF_T_NUMBER, 0, 0};
    zrtClearError(a_);
    EXPECT_EQ(zt::call<DBFM_VALUE>(a_, SLOT_UNLOCK, &bad), 0);
    EXPECT_EQ(zrtLastError(a_)->uiSubCode, 0u);
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 3), 1u);
    EXPECT_NE(zt::call<DBFM_VALUE>(a_, SLOT_UNLOCK, &bad), 0);
    EXPECT_EQ(zrtLastError(a_)->uiSubCode, 1120u);
    EXPECT_EQ(held(a_), (Records{3}));
}

// A lock taken while the current record is hot must not throw its change away.
TEST_F(SharedTable, ALockTakenWhileHotKeepsTheChange) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_EXCLUSIVE, 2), 1u);
    ASSERT_EQ(go(a_, 2), 0);
    ASSERT_EQ(zt::putString(a_, 0, "KEPT"), 0);
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 5), 1u);
    EXPECT_EQ(zt::getString(a_, 0), "KEPT      ");
    ASSERT_EQ(unlockAll(a_), 0);
    ASSERT_EQ(go(b_, 2), 0);
    EXPECT_EQ(zt::getString(b_, 0), "KEPT      ");
}

TEST_F(SharedTable, AGrantedLockRereadsTheCurrentRecord) {
    ASSERT_EQ(go(a_, 4), 0);
    ASSERT_EQ(zt::getString(a_, 0), "R4        ");
    ASSERT_EQ(lockResult(b_, DBF_LOCK_EXCLUSIVE, 4), 1u);
    ASSERT_EQ(go(b_, 4), 0);
    ASSERT_EQ(zt::putString(b_, 0, "BY B"), 0);
    ASSERT_EQ(unlockAll(b_), 0);

    EXPECT_EQ(lockResult(a_, DBF_LOCK_EXCLUSIVE), 1u);
    EXPECT_EQ(zt::getString(a_, 0), "BY B      ");
}

TEST_F(SharedTable, GoHotNeedsTheRecordLock) {
    ASSERT_EQ(go(a_, 3), 0);
    EXPECT_NE(zt::putString(a_, 0, "NO LOCK"), 0);
    EXPECT_EQ(zrtLastError(a_)->uiSubCode, 1122u);
    ASSERT_EQ(lockResult(b_, DBF_LOCK_EXCLUSIVE, 3), 1u);
    EXPECT_EQ(lockResult(a_, DBF_LOCK_EXCLUSIVE), 0u);
    EXPECT_NE(zt::putString(a_, 0, "NO LOCK"), 0);
    ASSERT_EQ(lockResult(a_, DBF_LOCK_EXCLUSIVE, 4), 1u);
    ASSERT_EQ(go(a_, 4), 0);
    EXPECT_EQ(zt::putString(a_, 0, "LOCKED"), 0);
}

// The lock services wait up to the timeout for a lock another work area gives up meanwhile;
// here nobody gives it up, so the refusal comes after the timeout and not before.
TEST_F(SharedTable, ARefusalWaitsForTheTimeout) {
    LockTimeout wait(150);
    ASSERT_EQ(lockResult(b_, DBF_LOCK_EXCLUSIVE, 3), 1u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lockResult(a_, DBF_LOCK_EXCLUSIVE, 3), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

}  // namespace
}  // namespace locktest
