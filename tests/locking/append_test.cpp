// Appending records: in shared use under the header lock, with the new record written at
// once and locked; in exclusive use without any lock service.
#include "lock_fixture.h"

namespace locktest {
namespace {

using Records = std::vector<uint32_t>;

// Asks the file system, so bytes still waiting in a work area's buffer are not counted. A file
// that cannot be examined gives 0, the same as an empty one.
uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Header and records only, without the end-of-file byte. That is why the shared tests ask for at
// least this size and the exclusive test adds 1.
uint64_t tableBytes(AREA* lpa, uint32_t records) {
    const DBFAREA* a = zt::dbf(lpa);
    return a->uiHeaderLen + uint64_t(records) * a->uiRecordLen;
}

// b adds records 11 and 12 while a still counts 10. If a took the next number from its own count
// it would write over record 11; counting from the file gives 13.
TEST_F(SharedTable, SharedAppendTakesTheNumberFromTheFileAndWritesAtOnce) {
    ASSERT_EQ(zt::dbf(a_)->ulRecCount, 10u);
    ASSERT_EQ(append(b_, 1), 0);
    ASSERT_EQ(append(b_, 1), 0);
    ASSERT_EQ(zt::dbf(a_)->ulRecCount, 10u) << "a has not counted again yet";

    ASSERT_EQ(append(a_, 1), 0);
    EXPECT_EQ(zt::dbf(a_)->ulRecNo, 13u);
    EXPECT_EQ(zt::dbf(a_)->ulRecCount, 13u);
    EXPECT_EQ(zt::dbf(a_)->fHeaderLocked, 0u);
    // A shared append leaves nothing waiting in the buffer, unlike the exclusive append further
    // down, where this flag is 1.
    EXPECT_EQ(zt::dbf(a_)->fHotBuffer, 0u);
    EXPECT_GE(fileSize(path_), tableBytes(a_, 13)) << "the blank record is in the file";
    EXPECT_EQ(held(a_), (Records{13}));

    DBFVALUE count{};
    ASSERT_EQ(zt::call<DBFM_INFO>(a_, SLOT_INFO, 31u, &count), 0);
    EXPECT_EQ(count.ulValue, 1u);
    EXPECT_EQ(zt::putString(a_, 0, "NEW"), 0) << "the new record is locked and may change";
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 13), 0u);
}

// With 0 the new record joins the locks already held: 2, 3 and 11. With 1 they are all given up
// first, the lock on 11 from the previous append included, and only 12 remains.
TEST_F(SharedTable, ReleaseFlagDecidesWhetherEarlierLocksStay) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 2), 1u);
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 3), 1u);
    ASSERT_EQ(append(a_, 0), 0);
    EXPECT_EQ(held(a_), (Records{2, 3, 11}));
    ASSERT_EQ(append(a_, 1), 0);
    EXPECT_EQ(held(a_), (Records{12}));
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 2), 1u);
    EXPECT_EQ(lockResult(b_, DBF_LOCK_MULTIPLE, 11), 1u);
}

// The file lock already covers the new record, so the lock list stays empty and the field can
// still be changed.
TEST_F(SharedTable, AppendUnderTheFileLockAddsNoRecordLock) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_FILE), 1u);
    ASSERT_EQ(append(a_, 1), 0);
    EXPECT_EQ(held(a_), Records{});
    EXPECT_EQ(zt::dbf(a_)->ulRecNo, 11u);
    EXPECT_GE(fileSize(path_), tableBytes(a_, 11));
    EXPECT_EQ(zt::putString(a_, 0, "FILELOCK"), 0);
}

TEST_F(SharedTable, TheFileLockOfAnotherBlocksAppends) {
    ASSERT_EQ(lockResult(b_, DBF_LOCK_FILE), 1u);
    // Cleared first, so that the codes read below come from this append.
    zrtClearError(a_);
    EXPECT_NE(append(a_, 1), 0);
    EXPECT_EQ(zrtLastError(a_)->uiSubCode, 1124u);
    EXPECT_EQ(zrtLastError(a_)->uiGenCode, 40u);
    EXPECT_EQ(zt::dbf(a_)->fHeaderLocked, 0u);
    // The header lock was given back: b can append under its file lock.
    EXPECT_EQ(append(b_, 1), 0);
}

// A failed append must leave the work area as it was: position, count, locks, buffer and file size
// are noted or set up first and compared afterwards.
TEST_F(SharedTable, RefusedHeaderLockChangesNothing) {
    ASSERT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 4), 1u);
    ASSERT_EQ(go(a_, 4), 0);
    ASSERT_EQ(zt::getString(a_, 0), "R4        ");
    // b takes the header lock and keeps it, so a's append is refused at its first step.
    ASSERT_EQ(zt::call<DBFM_LONG>(b_, SLOT_HEADERLOCK, 0), 0);
    const uint64_t sizeBefore = fileSize(path_);

    zrtClearError(a_);
    EXPECT_NE(append(a_, 0), 0);
    const DBFERROR* e = zrtLastError(a_);
    EXPECT_EQ(e->uiSubCode, 1124u);
    EXPECT_EQ(e->uiGenCode, 40u);
    EXPECT_NE(e->uiOsCode, 0u);
    EXPECT_EQ(e->uiFlags5, 1u);
    EXPECT_EQ(e->uiFlags6, 1u);

    const DBFAREA* a = zt::dbf(a_);
    EXPECT_EQ(a->ulRecNo, 4u);
    EXPECT_EQ(a->ulRecCount, 10u);
    EXPECT_EQ(a->fHeaderLocked, 0u);
    EXPECT_EQ(a->fHotBuffer, 0u);
    EXPECT_EQ(held(a_), (Records{4}));
    EXPECT_EQ(fileSize(path_), sizeBefore);
    EXPECT_EQ(zt::getString(a_, 0), "R4        ");

    // Once b lets go, the same call succeeds. `a` points at the live work area, so it shows the
    // new position without being fetched again.
    ASSERT_EQ(zt::call<DBFM_LONG>(b_, SLOT_HEADERLOCK, 1), 0);
    EXPECT_EQ(append(a_, 0), 0);
    EXPECT_EQ(a->ulRecNo, 11u);
}

// The argument 0 takes the header lock and 1 gives it up. Taking it also counts the records again,
// so a goes from 10 to 11. Taking it twice does not nest: a single release frees it for b.
TEST_F(SharedTable, HeaderLockIsAFlagAndCountsAgain) {
    ASSERT_EQ(append(b_, 1), 0);
    EXPECT_EQ(zt::call<DBFM_LONG>(a_, SLOT_HEADERLOCK, 0), 0);
    EXPECT_EQ(zt::dbf(a_)->ulRecCount, 11u);
    EXPECT_EQ(zt::call<DBFM_LONG>(a_, SLOT_HEADERLOCK, 0), 0);
    EXPECT_EQ(zt::call<DBFM_LONG>(b_, SLOT_HEADERLOCK, 0), 1) << "refused: no error, 1";
    EXPECT_EQ(zt::dbf(b_)->fHeaderLocked, 0u);
    EXPECT_EQ(zt::call<DBFM_LONG>(a_, SLOT_HEADERLOCK, 1), 0);
    EXPECT_EQ(zt::dbf(a_)->fHeaderLocked, 0u);
    EXPECT_EQ(zt::call<DBFM_LONG>(b_, SLOT_HEADERLOCK, 0), 0) << "one release gives it up";
    EXPECT_EQ(zt::call<DBFM_LONG>(b_, SLOT_HEADERLOCK, 1), 0);
}

TEST_F(SharedTable, ReadOnlyAppendIsRefused) {
    AREA* r = zt::openTable(path_, true, true);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(go(r, 5), 0);
    ASSERT_EQ(lockResult(r, DBF_LOCK_MULTIPLE, 5), 1u);
    // The refusal has to come before any locking: the call count stays the same, and the lock on
    // record 5 survives although the append asks for earlier locks to be released.
    const uint64_t before = zrtLockServiceCalls();
    EXPECT_NE(append(r, 1), 0);
    EXPECT_EQ(zrtLastError(r)->uiSubCode, 1125u);
    EXPECT_EQ(zrtLastError(r)->uiGenCode, 39u);
    EXPECT_EQ(zrtLastError(r)->uiFlags5, 0u);
    ASSERT_NE(zrtLastError(r)->lpszFile, nullptr) << "the refusal names the table";
    EXPECT_EQ(std::string(zrtLastError(r)->lpszFile), path_);
    EXPECT_EQ(zrtLockServiceCalls(), before);
    EXPECT_EQ(zt::dbf(r)->ulRecNo, 5u);
    EXPECT_EQ(zt::dbf(r)->ulRecCount, 10u);
    EXPECT_EQ(held(r), (Records{5}));
    // A read-only work area's record lock still keeps writers off the record.
    EXPECT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 5), 0u);
    // Closing the work area gives up its record lock, so a can now take record 5.
    zt::closeArea(r);
    EXPECT_EQ(lockResult(a_, DBF_LOCK_MULTIPLE, 5), 1u);
}

// Exclusive tables hold the whole file from their open on and never call a lock service.
TEST(ExclusiveTable, CallsNoLockServiceAndAppendsThroughTheCache) {
    zt::TempDir dir;
    const std::string path = dir.file("excl.dbf");
    AREA* t = zt::createTable(path, {{"NAME", 'C', 10}, {"NOTE", 'M'}});
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(append(t, 1), 0);
    zt::closeArea(t);

    // Read before the table is opened and compared after it is closed, so opening, lock requests,
    // append, flush and close are all covered.
    const uint64_t before = zrtLockServiceCalls();
    t = zt::openTable(path);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(zt::dbf(t)->fFileLocked, 1u);
    // Each method reports success, for a numbered record and for the current one, because the file
    // is already held. No record is entered in the lock list.
    for (uint32_t method : {1u, 2u, 3u}) {
        for (uint32_t n : {1u, 3u}) EXPECT_EQ(lockResult(t, method, n), 1u);
        EXPECT_EQ(lockResult(t, method), 1u);
    }
    EXPECT_EQ(held(t), Records{});
    EXPECT_EQ(unlockAll(t), 0);
    EXPECT_EQ(unlockRecord(t, 2), 0);

    const uint64_t sizeBefore = fileSize(path);
    ASSERT_EQ(append(t, 1), 0);
    EXPECT_EQ(zt::dbf(t)->ulRecCount, 4u);
    EXPECT_EQ(zt::dbf(t)->fHotBuffer, 1u);
    EXPECT_EQ(fileSize(path), sizeBefore) << "the new record waits for go-cold";
    ASSERT_EQ(zt::putString(t, 0, "FOURTH"), 0);
    ASSERT_EQ(zt::putString(t, 1, "a memo of an exclusive table"), 0);
    ASSERT_EQ(zt::call<DBFM_AREA>(t, SLOT_FLUSH), 0);
    // Exactly four records and one end-of-file byte. The memo text adds nothing here, as it is
    // kept outside the table file.
    EXPECT_EQ(fileSize(path), tableBytes(t, 4) + 1);
    zt::closeArea(t);
    EXPECT_EQ(zrtLockServiceCalls(), before);
}

}  // namespace
}  // namespace locktest
