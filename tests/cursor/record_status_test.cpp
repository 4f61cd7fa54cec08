// The current record as a whole: delete and recall, put-record, whole-record transfer and
// the record-information codes.
#include "cursor_test.h"

using namespace ct;

namespace {

class RecordStatus : public ::testing::Test {
  protected:
    // The fixture is built anew for each test, so each one gets its own directory and the same
    // table names can be used again without clashing.
    zt::TempDir dir;
};

// The pointer is borrowed from the string, so the string has to stay alive and unchanged until the
// call that receives the pointer has returned.
const uint8_t* bytesOf(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// With two records, record 3 is the position past the end, where the buffer is all blanks. Delete,
// recall and put-record each return 0 there, yet leave the buffer, the hot flag, the deletion flag
// and the file as they were.
TEST_F(RecordStatus, TheEndOfFileRecordTakesNoChange) {
    const image::Table t = image::numbered(2);
    AREA* a = open(dir, t);
    ASSERT_EQ(go(a, 3), 0);
    const std::string blank(t.recordLen(), ' ');
    EXPECT_EQ(call<DBFM_AREA>(a, SLOT_DELETE), 0);
    EXPECT_EQ(call<DBFM_AREA>(a, SLOT_RECALL), 0);
    EXPECT_EQ(call<DBFM_PUTREC>(a, SLOT_PUTREC, bytesOf(t.records[0])), 0);
    EXPECT_EQ(buffer(a), blank);
    EXPECT_EQ(dbf(a)->fHotBuffer, 0u);
    EXPECT_EQ(dbf(a)->fDeleted, 0u);
    EXPECT_EQ(flag(a, SLOT_DELETED), 0u);
    zt::closeArea(a);
    // Reading after the close means that anything the close itself writes is compared as well.
    const std::vector<uint8_t> file = zt::readFile(dir.file("T.DBF"));
    EXPECT_EQ(file, t.bytes()) << "nothing was written after the last record";
}

// Deletion lives in byte 0 of the record: '*' when deleted, a blank when in use. Recall puts the
// blank back but leaves the record hot, because the buffer still has to be written.
TEST_F(RecordStatus, DeleteThenRecallLeavesTheRecordHotAndInUse) {
    const image::Table t = image::numbered(2);
    AREA* a = open(dir, t);
    ASSERT_EQ(go(a, 2), 0);
    ASSERT_EQ(call<DBFM_AREA>(a, SLOT_DELETE), 0);
    EXPECT_EQ(buffer(a)[0], '*');
    EXPECT_EQ(flag(a, SLOT_DELETED), 1u);
    ASSERT_EQ(call<DBFM_AREA>(a, SLOT_RECALL), 0);
    EXPECT_EQ(buffer(a)[0], ' ');
    EXPECT_EQ(dbf(a)->fDeleted, 0u);
    EXPECT_EQ(dbf(a)->fHotBuffer, 1u);
    // Deleting once more makes the final state differ from the record the table started with, so
    // the check on disk would notice if going cold wrote nothing.
    ASSERT_EQ(call<DBFM_AREA>(a, SLOT_DELETE), 0);
    ASSERT_EQ(goCold(a), 0);
    zt::closeArea(a);
    EXPECT_EQ(recordOnDisk(dir.file("T.DBF"), t, 2), t.record({"R2", "   2"}, '*'));
}

// The table is shared and the test takes no lock, so the delete has to fail before it touches
// anything: the flag byte, the deletion flag and the hot flag are checked for a half-done change.
TEST_F(RecordStatus, SharedDeleteNeedsALock) {
    const image::Table t = image::numbered(2);
    AREA* a = open(dir, t, /*shared=*/true);
    ASSERT_EQ(go(a, 1), 0);
    EXPECT_EQ(call<DBFM_AREA>(a, SLOT_DELETE), -1);
    EXPECT_EQ(lastCodes(a), std::make_pair(1122u, 38u));
    EXPECT_EQ(buffer(a)[0], ' ');
    EXPECT_EQ(dbf(a)->fDeleted, 0u);
    EXPECT_EQ(dbf(a)->fHotBuffer, 0u);
    zt::closeArea(a);
}

// Put-record fills the buffer and marks it hot without looking at the flag byte it was given. The
// area goes on reporting 0 although the new bytes begin with '*', until a load derives the flag
// again.
TEST_F(RecordStatus, PutRecordKeepsTheFlagUntilTheNextLoad) {
    const image::Table t = image::numbered(2);
    AREA* a = open(dir, t);
    ASSERT_EQ(go(a, 1), 0);
    const std::string deleted = t.record({"NEW", "  99"}, '*');
    ASSERT_EQ(call<DBFM_PUTREC>(a, SLOT_PUTREC, bytesOf(deleted)), 0);
    EXPECT_EQ(dbf(a)->fHotBuffer, 1u);
    EXPECT_EQ(flag(a, SLOT_DELETED), 0u);
    // Going to the record the area is already on still writes the hot buffer and loads it again.
    // Without the write, the old name R1 would come back in place of NEW.
    ASSERT_EQ(go(a, 1), 0);
    EXPECT_EQ(flag(a, SLOT_DELETED), 1u);
    EXPECT_EQ(zt::getString(a, 0), "NEW       ");
    zt::closeArea(a);
}

// Both tables have the same layout, so a record can be carried over as one block, flag byte
// included. The target starts empty and gains one record with each transfer.
TEST_F(RecordStatus, WholeRecordTransferCarriesTheDeletion) {
    image::Table t = image::numbered(2);
    // Index 1 is record 2, and its byte 0 is the deletion flag.
    t.records[1][0] = '*';
    AREA* source = open(dir, t, false, false, "S.DBF");
    AREA* target = open(dir, image::numbered(0), false, false, "D.DBF");
    DBFTRANSINFO info{};
    info.lpaSource = source;
    info.lpaTarget = target;
    info.uiTransFlags = DBF_TRANS_WHOLE;
    for (int32_t n : {1, 2}) {
        ASSERT_EQ(go(source, n), 0);
        ASSERT_EQ(call<DBFM_TRANS>(source, SLOT_TRANSREC, &info), 0);
        // Source record n becomes target record n, because the records are added in order to an
        // empty table.
        EXPECT_EQ(dbf(target)->ulRecNo, uint32_t(n));
        EXPECT_EQ(dbf(target)->fDeleted, n == 2 ? 1u : 0u);
        EXPECT_EQ(buffer(target), t.records[size_t(n - 1)]);
    }
    zt::closeArea(target);
    zt::closeArea(source);
    // The disk is read after both areas are closed, so a record still waiting in the target's
    // buffer has been written by then.
    EXPECT_EQ(recordOnDisk(dir.file("D.DBF"), t, 1), t.records[0]);
    EXPECT_EQ(recordOnDisk(dir.file("D.DBF"), t, 2), t.records[1]);
}

// Without the whole-record flag the layouts may differ: the generic layer copies by field.
TEST_F(RecordStatus, TransferOfDifferentLayoutsGoesFieldByField) {
    // The source record has a name and a number, the target just the name, so copying the bytes as
    // a block would not fit.
    const image::Table t = image::numbered(1);
    image::Table narrow;
    narrow.columns = {{"NAME", 'C', 10}};
    AREA* source = open(dir, t, false, false, "S.DBF");
    AREA* target = open(dir, narrow, false, false, "D.DBF");
    // Zeroing the structure leaves the whole-record flag unset, which is what selects the copy by
    // field.
    DBFTRANSINFO info{};
    info.lpaSource = source;
    info.lpaTarget = target;
    ASSERT_EQ(go(source, 1), 0);
    ASSERT_EQ(call<DBFM_TRANS>(source, SLOT_TRANSREC, &info), 0);
    EXPECT_EQ(dbf(target)->ulRecCount, 1u);
    EXPECT_EQ(zt::getString(target, 0), "R1        ");
    zt::closeArea(target);
    zt::closeArea(source);
    EXPECT_EQ(recordOnDisk(dir.file("D.DBF"), narrow, 1), narrow.record({"R1"}));
}

// Values carry no blank number and no unknown logical: a field-by-field transfer keeps the
// bytes of fields of one kind (and lays numbers out anew in another width), where it wrote
// 0.00 and F before; overflow text stays overflow text.
TEST_F(RecordStatus, TransferByFieldKeepsTheBytesOfBlankAndUnknownValues) {
    // The three rows cover a blank number, date and unknown logical; a number that needs a new
    // layout; and a number field filled with overflow stars.
    image::Table source;
    source.columns = {{"N", 'N', 6, 1}, {"OK", 'L', 1}, {"DAY", 'D', 8}, {"NAME", 'C', 4}};
    source.records = {source.record({"", "?", "", "ab"}),
                      source.record({"  12.5", " ", "20240131", "cd"}),
                      source.record({"******", "t", "", ""})};
    image::Table target;
    // The columns stand in another order and N is wider, so the values have to be matched by field
    // and not by position. "  12.5" in width 6 with one decimal becomes "   12.50" in width 8 with
    // two, and six stars become eight.
    target.columns = {{"NAME", 'C', 4}, {"N", 'N', 8, 2}, {"OK", 'L', 1}, {"DAY", 'D', 8}};
    AREA* from = open(dir, source, false, false, "S.DBF");
    AREA* to = open(dir, target, false, false, "D.DBF");
    DBFTRANSINFO info{};
    info.lpaSource = from;
    info.lpaTarget = to;
    for (int32_t n = 1; n <= 3; ++n) {
        ASSERT_EQ(go(from, n), 0);
        ASSERT_EQ(call<DBFM_TRANS>(from, SLOT_TRANSREC, &info), 0);
    }
    zt::closeArea(to);
    zt::closeArea(from);
    EXPECT_EQ(recordOnDisk(dir.file("D.DBF"), target, 1), target.record({"ab", "", "?", ""}));
    EXPECT_EQ(recordOnDisk(dir.file("D.DBF"), target, 2),
              target.record({"cd", "   12.50", " ", "20240131"}));
    EXPECT_EQ(recordOnDisk(dir.file("D.DBF"), target, 3), target.record({"", "********", "t", ""}));
}

TEST_F(RecordStatus, RecordInformation) {
    image::Table t = image::numbered(3);
    t.records[2][0] = '*';
    AREA* a = open(dir, t);
    ASSERT_EQ(go(a, 1), 0);
    // Record number 0 leaves the identifier without a type, which asks about the current record.
    // Any other number is passed as an integer.
    auto info = [&](uint32_t recNo, uint32_t code, DBFVALUE* value) {
        DBFVALUE id{};
        if (recNo) {
            id.uiType = DBF_T_INTEGER;
            id.ulValue = recNo;
        }
        return call<DBFM_RECINFO>(a, SLOT_RECINFO, &id, code, value);
    };
    DBFVALUE v{};
    // Deletion flag of another record; the cursor comes back.
    ASSERT_EQ(info(3, 1, &v), 0);
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_LOGICAL));
    EXPECT_EQ(v.ulValue, 1u);
    EXPECT_EQ(dbf(a)->ulRecNo, 1u);
    // The value still holds 1 from record 3, so a 0 here shows that it was set anew for record 1.
    ASSERT_EQ(info(0, 1, &v), 0);
    EXPECT_EQ(v.ulValue, 0u);
    // Locked: every record of an exclusive table.
    for (uint32_t n : {0u, 2u, 77u}) {
        // Record 77 does not exist in a table of three, yet the answer is the same, since
        // exclusive use covers the table as a whole.
        ASSERT_EQ(info(n, 2, &v), 0);
        EXPECT_EQ(v.ulValue, 1u) << n;
    }
    ASSERT_EQ(info(0, 3, &v), 0);
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_INTEGER));
    EXPECT_EQ(v.ulValue, t.recordLen());
    ASSERT_EQ(info(2, 4, &v), 0);
    EXPECT_EQ(v.ulValue, 2u);
    ASSERT_EQ(info(0, 4, &v), 0);
    EXPECT_EQ(v.ulValue, 1u);
    // The buffer's address for the current record only.
    ASSERT_EQ(info(0, 6, &v), 0);
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_POINTER));
    // The value carries the address of the area's own buffer, not of a copy.
    EXPECT_EQ(v.ulValue, reinterpret_cast<uintptr_t>(dbf(a)->lpRecordBuf));
    // The 42 is a marker: asking for the buffer of another record succeeds and leaves the value
    // alone, while the unsupported code 7 fails and leaves it alone too.
    DBFVALUE untouched{};
    untouched.uiType = DBF_T_INTEGER;
    untouched.ulValue = 42;
    ASSERT_EQ(info(2, 6, &untouched), 0);
    EXPECT_EQ(untouched.ulValue, 42u);
    EXPECT_EQ(info(0, 7, &untouched), -1);
    EXPECT_EQ(untouched.ulValue, 42u);
    zt::closeArea(a);
}

// Passing a false logical with code 5 drops a change that has not been written. The record is
// loaded again, so DROPPED gives way to R1 in the buffer and does not reach the disk.
TEST_F(RecordStatus, TakingTheHotFlagAwayWritesNothing) {
    const image::Table t = image::numbered(2);
    AREA* a = open(dir, t);
    ASSERT_EQ(go(a, 1), 0);
    ASSERT_EQ(zt::putString(a, 0, "DROPPED"), 0);
    DBFVALUE v{};
    v.uiType = DBF_T_LOGICAL;
    // The same value carries the request in and the answer out, so its type and content are
    // checked again after the call.
    v.ulValue = 0;
    DBFVALUE id{};
    ASSERT_EQ(call<DBFM_RECINFO>(a, SLOT_RECINFO, &id, 5u, &v), 0);
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_LOGICAL));
    EXPECT_EQ(v.ulValue, 0u);
    EXPECT_EQ(dbf(a)->fHotBuffer, 0u);
    EXPECT_EQ(zt::getString(a, 0), "R1        ") << "the record was read again";
    zt::closeArea(a);
    EXPECT_EQ(recordOnDisk(dir.file("T.DBF"), t, 1), t.records[0]);
}

// Code 2 asks about record locks. A lock on the file gives 0 for all three records, while a lock
// on record 2 gives 1 for that record and 0 for record 1.
TEST_F(RecordStatus, LockedOnASharedTableMeansARecordLock) {
    AREA* a = open(dir, image::numbered(3), /*shared=*/true);
    ASSERT_TRUE(lockFile(a));
    DBFVALUE id{};
    id.uiType = DBF_T_INTEGER;
    DBFVALUE v{};
    for (uint32_t n : {1u, 2u, 3u}) {
        id.ulValue = n;
        ASSERT_EQ(call<DBFM_RECINFO>(a, SLOT_RECINFO, &id, 2u, &v), 0);
        EXPECT_EQ(v.ulValue, 0u) << "the file lock is not a record lock";
    }
    zt::closeArea(a);
    // The table is opened again so that the second half starts without the file lock and tests the
    // record lock alone.
    a = zt::openTable(dir.file("T.DBF"), /*shared=*/true);
    ASSERT_TRUE(lockRecord(a, 2));
    for (uint32_t n : {1u, 2u}) {
        id.ulValue = n;
        ASSERT_EQ(call<DBFM_RECINFO>(a, SLOT_RECINFO, &id, 2u, &v), 0);
        EXPECT_EQ(v.ulValue, n == 2 ? 1u : 0u);
    }
    zt::closeArea(a);
}

}  // namespace
