// Moving the cursor: the end-of-file position, the ends of the table, skips, the write-back
// before a move, and moves that read nothing.
#include <cerrno>

#include "cursor_test.h"
#include "io_probe.h"

using namespace ct;

namespace {

class Position : public ::testing::Test {
  protected:
    zt::TempDir dir;
};

// Whatever the number, an unreachable record puts the cursor at count + 1, here 4, with a buffer
// of spaces that counts as loaded.
TEST_F(Position, OutOfRangeGotoStandsOnTheBlankEndOfFileRecord) {
    image::Table t = image::numbered(3);
    t.records[1][0] = '*';
    AREA* a = open(dir, t);
    // Passed as uint32_t, -5 becomes 4294967291, so it is just another number past the count of 3.
    for (int32_t n : {0, -5, 3 + 7}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(go(a, 2), 0);
        ASSERT_EQ(flag(a, SLOT_DELETED), 1u);  // loads record 2, deleted
        // Deleted and found are both set beforehand, so the zeros below can only come from the
        // move.
        a->fFound = 1;
        ASSERT_EQ(go(a, n), 0);
        DBFAREA* d = dbf(a);
        EXPECT_EQ(d->ulRecNo, 4u);
        EXPECT_EQ(a->fBof, 1u);
        EXPECT_EQ(a->fEof, 1u);
        EXPECT_EQ(a->fFound, 0u);
        EXPECT_EQ(d->fPositioned, 0u);
        EXPECT_EQ(d->fDeleted, 0u);
        EXPECT_EQ(d->fValidBuffer, 1u);
        EXPECT_EQ(buffer(a), std::string(t.recordLen(), ' '));
        EXPECT_EQ(recno(a), 4);
    }
    zt::closeArea(a);
}

TEST_F(Position, GotoAnExistingRecordLeavesTheBufferStaleAndReadsNothing) {
    image::Table t = image::numbered(5);
    t.records[2][0] = '*';
    AREA* a = open(dir, t);
    ASSERT_EQ(go(a, 3), 0);
    EXPECT_EQ(flag(a, SLOT_DELETED), 1u);
    probe::start();
    // i % 4 keeps the goto within records 1 to 4 and the skip within 2 to 5, so no step leaves the
    // table.
    for (int32_t i = 0; i < 50; ++i) {
        ASSERT_EQ(go(a, 1 + i % 4), 0);
        ASSERT_EQ(skip(a, 1), 0);
    }
    ASSERT_EQ(go(a, 2), 0);
    const probe::Calls calls = probe::stop();
    EXPECT_EQ(calls.total(), 0u);
    DBFAREA* d = dbf(a);
    EXPECT_EQ(d->ulRecNo, 2u);
    EXPECT_EQ(d->fValidBuffer, 0u);
    EXPECT_EQ(d->fPositioned, 1u);
    EXPECT_EQ(d->fDeleted, 1u) << "the move keeps the flag until the next load";
    EXPECT_EQ(a->fBof, 0u);
    EXPECT_EQ(a->fEof, 0u);
    EXPECT_EQ(zt::getString(a, 0), "R2        ");
    EXPECT_EQ(d->fDeleted, 0u);
    zt::closeArea(a);
}

// With no records, count + 1 is 1, so the end-of-file position is record number 1 and both ends
// are true at once.
TEST_F(Position, EmptyTableGoTopStandsOnRecordOneAtBothEnds) {
    AREA* a = open(dir, image::numbered(0));
    ASSERT_EQ(call<DBFM_AREA>(a, SLOT_GOTOP), 0);
    EXPECT_EQ(recno(a), 1);
    EXPECT_EQ(flag(a, SLOT_BOF), 1u);
    EXPECT_EQ(flag(a, SLOT_EOF), 1u);
    EXPECT_EQ(a->fTop, 1u);
    // Backwards from there is still the end of file of an empty table.
    ASSERT_EQ(skip(a, -1), 0);
    EXPECT_EQ(recno(a), 1);
    EXPECT_EQ(flag(a, SLOT_BOF), 1u);
    EXPECT_EQ(flag(a, SLOT_EOF), 1u);
    ASSERT_EQ(call<DBFM_AREA>(a, SLOT_GOBOTTOM), 0);
    EXPECT_EQ(recno(a), 1);
    EXPECT_EQ(flag(a, SLOT_EOF), 1u);
    zt::closeArea(a);
}

TEST_F(Position, SkipPastEitherEnd) {
    AREA* a = open(dir, image::numbered(3));
    ASSERT_EQ(go(a, 1), 0);
    // A skip before the first record stays on record 1 and reports it through fBof; the cursor is
    // still positioned, unlike at the end of file.
    ASSERT_EQ(skip(a, -1), 0);
    EXPECT_EQ(recno(a), 1);
    EXPECT_EQ(a->fBof, 1u);
    EXPECT_EQ(a->fEof, 0u);
    EXPECT_EQ(a->fTop, 1u);
    EXPECT_EQ(dbf(a)->fPositioned, 1u);

    ASSERT_EQ(call<DBFM_AREA>(a, SLOT_GOBOTTOM), 0);
    EXPECT_EQ(recno(a), 3);
    EXPECT_EQ(a->fBottom, 1u);
    ASSERT_EQ(skip(a, 1), 0);
    EXPECT_EQ(recno(a), 4);
    EXPECT_EQ(a->fEof, 1u);
    EXPECT_EQ(a->fBof, 0u);
    EXPECT_EQ(a->fBottom, 0u);

    // Back from the end of file reaches the last record.
    ASSERT_EQ(skip(a, -1), 0);
    EXPECT_EQ(recno(a), 3);
    EXPECT_EQ(a->fEof, 0u);
    EXPECT_EQ(a->fBof, 0u);

    // Far jumps in either direction.
    ASSERT_EQ(skip(a, INT32_MAX), 0);
    // 3 + 2147483647 does not fit in a signed 32-bit number; a wrapped sum would land before the
    // first record instead.
    EXPECT_EQ(recno(a), 4);
    ASSERT_EQ(go(a, 2), 0);
    // INT32_MIN has no positive counterpart in 32 bits, so a skip that negates the distance must
    // not do so in int32_t.
    ASSERT_EQ(skip(a, INT32_MIN), 0);
    EXPECT_EQ(recno(a), 1);
    EXPECT_EQ(a->fBof, 1u);
    zt::closeArea(a);
}

TEST_F(Position, RawSkipByZeroKeepsTheEndsAndRereadsTheRecord) {
    AREA* a = open(dir, image::numbered(3));
    ASSERT_EQ(go(a, 2), 0);
    loaded(a);
    a->fBof = 1;  // as a skip before the first record leaves it
    a->fFound = 1;
    ASSERT_EQ(call<DBFM_LONG>(a, SLOT_SKIPRAW, 0), 0);
    EXPECT_EQ(dbf(a)->ulRecNo, 2u);
    EXPECT_EQ(a->fBof, 1u);
    EXPECT_EQ(a->fEof, 0u);
    EXPECT_EQ(a->fFound, 0u);
    EXPECT_EQ(dbf(a)->fValidBuffer, 0u);

    ASSERT_EQ(go(a, 9), 0);
    ASSERT_EQ(call<DBFM_LONG>(a, SLOT_SKIPRAW, 0), 0);
    EXPECT_EQ(dbf(a)->ulRecNo, 4u);
    EXPECT_EQ(a->fBof, 1u);
    EXPECT_EQ(a->fEof, 1u);
    zt::closeArea(a);
}

TEST_F(Position, GotoIdentityNeedsAnInteger) {
    AREA* a = open(dir, image::numbered(3));
    DBFVALUE id{};
    id.uiType = DBF_T_INTEGER;
    id.ulValue = 3;
    ASSERT_EQ(call<DBFM_VALUE>(a, SLOT_GOTOID, &id), 0);
    EXPECT_EQ(recno(a), 3);

    // The same value now holds a string; the refusal reports the wanted type in uiDetail and
    // leaves the cursor on record 3.
    zrtValueString(&id, "2", 1);
    EXPECT_NE(call<DBFM_VALUE>(a, SLOT_GOTOID, &id), 0);
    zrtValueClear(&id);
    EXPECT_EQ(lastCodes(a), std::make_pair(1120u, 33u));
    EXPECT_EQ(zrtLastError(a)->uiDetail, uint32_t(DBF_T_INTEGER));
    EXPECT_EQ(recno(a), 3);
    zt::closeArea(a);
}

TEST_F(Position, AHotRecordIsWrittenBackBeforeTheMove) {
    const image::Table t = image::numbered(3);
    AREA* a = open(dir, t);
    ASSERT_EQ(go(a, 2), 0);
    ASSERT_EQ(zt::putString(a, 0, "CHANGED"), 0);
    EXPECT_EQ(dbf(a)->fHotBuffer, 1u);
    // Cleared by hand after the put, so the 1 seen later must come from the write-back.
    dbf(a)->fUpdateHeader = 0;
    ASSERT_EQ(go(a, 3), 0);
    EXPECT_EQ(dbf(a)->fHotBuffer, 0u);
    EXPECT_EQ(dbf(a)->fUpdateHeader, 1u);
    ASSERT_EQ(go(a, 2), 0);
    EXPECT_EQ(zt::getString(a, 0), "CHANGED   ");
    zt::closeArea(a);
    // Compared after the close, when the change has to be in the file and not just in the cache.
    EXPECT_EQ(recordOnDisk(dir.file("T.DBF"), t, 2), t.record({"CHANGED", "   2"}));
}

// A write-back that fails keeps the cursor and the changes; the next move writes them.
TEST_F(Position, AFailedWriteBackKeepsTheCursorAndTheChange) {
    // Runs once for ANSI (3) and once for OEM (1), because an OEM write-back turns the buffer into
    // the file's bytes and a failure must not lose the change there either.
    for (uint8_t language : {uint8_t(3), uint8_t(1)}) {
        SCOPED_TRACE(int(language));
        image::Table t = image::numbered(3);
        t.language = language;
        AREA* a = open(dir, t, /*shared=*/true);
        // A shared table refuses changes without a lock, so the put below needs this one.
        ASSERT_TRUE(lockFile(a));
        ASSERT_EQ(go(a, 1), 0);
        ASSERT_EQ(zt::putString(a, 0, "KEEP"), 0);
        zrtFaultInject("write", 1, EIO);
        EXPECT_EQ(go(a, 3), -1);
        zrtFaultInject("write", 0, 0);
        EXPECT_EQ(lastCodes(a), std::make_pair(1111u, 24u));
        EXPECT_EQ(zrtLastError(a)->uiOsCode, uint32_t(EIO));
        DBFAREA* d = dbf(a);
        EXPECT_EQ(d->ulRecNo, 1u);
        EXPECT_EQ(d->fHotBuffer, 1u);
        EXPECT_EQ(zt::getString(a, 0), "KEEP      ");
        EXPECT_EQ(recordOnDisk(dir.file("T.DBF"), t, 1), t.record({"R1", "   1"}));

        ASSERT_EQ(go(a, 3), 0);
        EXPECT_EQ(d->ulRecNo, 3u);
        // The table is still open here, so the move itself must have brought the record to the
        // file.
        EXPECT_EQ(recordOnDisk(dir.file("T.DBF"), t, 1), t.record({"KEEP", "   1"}));
        zt::closeArea(a);
    }
}

TEST_F(Position, SharedGotoPastTheCountAsksTheFileOnlyThen) {
    const image::Table t = image::numbered(3);
    AREA* a = open(dir, t, /*shared=*/true);
    AREA* other = zt::openTable(dir.file("T.DBF"), /*shared=*/true);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(call<DBFM_LONG>(other, SLOT_APPEND, 1), 0);
    ASSERT_EQ(zt::putString(other, 0, "APPENDED"), 0);
    // Writes the new record out, so that the first area can read it from the file.
    ASSERT_EQ(goCold(other), 0);

    // Record 2 lies within the count the area already knows, so nothing is read and its count
    // stays at 3 though the table has 4 records.
    probe::start();
    ASSERT_EQ(go(a, 2), 0);
    EXPECT_EQ(probe::stop().total(), 0u);
    EXPECT_EQ(dbf(a)->ulRecCount, 3u);

    // 4 is past the known 3, so the count is fetched anew and the record is found instead of the
    // end of file.
    ASSERT_EQ(go(a, 4), 0);
    EXPECT_EQ(dbf(a)->ulRecCount, 4u);
    EXPECT_EQ(recno(a), 4);
    EXPECT_EQ(a->fEof, 0u);
    EXPECT_EQ(zt::getString(a, 0), "APPENDED  ");
    zt::closeArea(other);
    zt::closeArea(a);
}

}  // namespace
