// Physical sort through the driver: scopes, conditions, the batches the engine is handed, the
// records the target receives (deleted or not, with their own memo texts) and the errors.
#include <cstring>
#include <filesystem>
#include <functional>

#include "host/sort/sort_engine.h"
#include "maintenance_table.h"

namespace mt {
namespace {

// A condition the generic layer evaluates through slot 77: a test of the record number.
class Condition {
  public:
    // The lambda captures nothing, so it can serve as a plain function pointer; the object reaches
    // it through lpCargo. That pointer is this very address, so a Condition must stay where it was
    // built and outlive each sort whose scope refers to it.
    explicit Condition(std::function<bool(uint32_t)> test) : test_(std::move(test)) {
        c_.lpfnEval = [](AREA* a, void* cargo, DBFVALUE* result) {
            auto* self = static_cast<Condition*>(cargo);
            ++self->calls;
            // The record number comes from the area itself, so the test judges the record under
            // the cursor at the moment of the call.
            zrtValueLogical(result, self->test_(dbf(a)->ulRecNo) ? 1 : 0);
            return int32_t(0);
        };
        c_.lpCargo = this;
    }
    // The value carries the address of c_, not a copy, and passes on no ownership.
    DBFVALUE value() {
        DBFVALUE v{};
        v.ulValue = reinterpret_cast<uintptr_t>(&c_);
        v.uiType = DBF_T_CONDITION;
        return v;
    }
    int calls = 0;

  private:
    std::function<bool(uint32_t)> test_;
    DBFCONDITION c_{};
};

// Fixture that runs sorts from source_ to target_ and records what the engine reports. request_
// lives as long as the test, so a scope set for one sort still holds for the next one unless the
// test overwrites it.
class Sort : public ::testing::Test {
  protected:
    void SetUp() override {
        zrtSortSetObserver(
            [](void* cargo, const ZRTSORTEVENT* e) {
                static_cast<std::vector<ZRTSORTEVENT>*>(cargo)->push_back(*e);
            },
            &events_);
    }
    // The observer and the limit belong to no area and would outlast the fixture; a left-over
    // observer would push into a destroyed vector. A test that closes an area itself gives the
    // member a new area or null, so nothing is closed twice here.
    void TearDown() override {
        zrtSortSetObserver(nullptr, nullptr);
        zrtSortSetCapacityLimit(0);
        zt::closeArea(source_);
        zt::closeArea(target_);
    }

    // A source of n records R1..Rn (NUM = i, the records of `gone` deleted) and an empty
    // target of the same layout.
    void make(uint32_t n, const std::set<uint32_t>& gone = {}, bool memo = false) {
        source_ = makeTable(dir_.file("src.dbf"), n, gone, memo);
        target_ = zt::createTable(dir_.file("dst.dbf"), fields(memo));
        ASSERT_NE(target_, nullptr);
        request_.trans.lpaTarget = target_;
        request_.trans.uiTransFlags = DBF_TRANS_WHOLE;
    }

    // The keys move into keys_ because the request only points at them. Clearing events_ first
    // means that kinds() and taken() describe the latest sort alone.
    int32_t sort(std::vector<DBFSORTKEY> keys) {
        keys_ = std::move(keys);
        request_.lpSortKeys = keys_.data();
        request_.uiKeyCount = uint32_t(keys_.size());
        events_.clear();
        return call<DBFM_SORT>(source_, SLOT_SORT, &request_);
    }

    std::vector<uint32_t> kinds() const {
        std::vector<uint32_t> out;
        for (const auto& e : events_) out.push_back(e.uiEvent);
        return out;
    }
    // The sizes of the batches handed to the engine, in order.
    std::vector<uint32_t> taken() const {
        std::vector<uint32_t> out;
        for (const auto& e : events_)
            if (e.uiEvent == ZRT_SORT_EV_TAKE) out.push_back(e.uiCount);
        return out;
    }

    zt::TempDir dir_;
    AREA* source_ = nullptr;
    AREA* target_ = nullptr;
    DBFSORTINFO request_{};
    std::vector<DBFSORTKEY> keys_;
    std::vector<ZRTSORTEVENT> events_;
};

// The sources are built in ascending order, so a descending key tells a real sort from a plain
// copy.
const std::vector<DBFSORTKEY> kByNumberDown = {{kNumber, DBF_SORT_DESCENDING}};
// Names compare as text, where "R10" comes before "R2"; this key gives numeric order only while
// the numbers have one digit.
const std::vector<DBFSORTKEY> kByNameDown = {{kName, DBF_SORT_DESCENDING}};

TEST_F(Sort, AnEmptyTableTakesNoBatchAndRunsNoOutputPass) {
    make(0);
    ASSERT_EQ(sort(kByNumberDown), 0);
    // The engine is set up and ended even with no records; what is absent is a TAKE event.
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{ZRT_SORT_EV_INIT, ZRT_SORT_EV_KEY, ZRT_SORT_EV_START,
                                              ZRT_SORT_EV_END}));
    EXPECT_EQ(dbf(target_)->ulRecCount, 0u);
}

TEST_F(Sort, AForConditionFalseForEveryRecordSendsNothing) {
    make(5);
    Condition never([](uint32_t) { return false; });
    request_.trans.scope.valFor = never.value();
    ASSERT_EQ(sort(kByNumberDown), 0);
    // All five records were looked at, yet no TAKE event follows: the condition filters before a
    // record enters a batch.
    EXPECT_EQ(never.calls, 5);
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{ZRT_SORT_EV_INIT, ZRT_SORT_EV_KEY, ZRT_SORT_EV_START,
                                              ZRT_SORT_EV_END}));
    EXPECT_EQ(dbf(target_)->ulRecCount, 0u);
}

TEST_F(Sort, NextFiveFromRecordThreeLooksAtRecordsThreeToSeven) {
    make(10);
    Condition notFour([](uint32_t r) { return r != 4; });
    request_.trans.scope.valFor = notFour.value();
    // The count covers records scanned, not records accepted. From record 3 it spans 3, 4, 5, 6
    // and 7; record 4 fails the condition but still uses up one of the five, so four names arrive.
    request_.trans.scope.lNext = 5;
    go(source_, 3);
    ASSERT_EQ(sort(kByNameDown), 0);
    EXPECT_EQ(notFour.calls, 5);
    EXPECT_EQ(names(target_), (std::vector<std::string>{"R7", "R6", "R5", "R3"}));
}

TEST_F(Sort, ARecordIdentitySortsThatRecordAlone) {
    make(6);
    go(source_, 1);
    // The identity wins over the cursor, which stands on record 1.
    zrtValueInt(&request_.trans.scope.valRecord, 4);
    ASSERT_EQ(sort(kByNumberDown), 0);
    EXPECT_EQ(names(target_), (std::vector<std::string>{"R4"}));

    // valRecord is still 4, so the condition is asked once, for that record only, although the
    // cursor is now on 6. It refuses, and the target keeps just the one record from the first
    // sort.
    Condition never([](uint32_t) { return false; });
    request_.trans.scope.valFor = never.value();
    go(source_, 6);
    ASSERT_EQ(sort(kByNumberDown), 0);
    EXPECT_EQ(never.calls, 1);
    EXPECT_EQ(dbf(target_)->ulRecCount, 1u);
}

TEST_F(Sort, AWhileConditionStartsAtTheCurrentRecordAndEndsTheScan) {
    make(9);
    Condition upToSix([](uint32_t r) { return r <= 6; });
    // Records 1 and 2 would also meet this condition; their absence from the target shows that the
    // scan began at record 3 and not at the top.
    request_.trans.scope.valWhile = upToSix.value();
    go(source_, 3);
    ASSERT_EQ(sort({{kNumber, 0}}), 0);
    EXPECT_EQ(names(target_), (std::vector<std::string>{"R3", "R4", "R5", "R6"}));
    EXPECT_EQ(upToSix.calls, 5);  // records 3 to 7; record 7 ends the scan
}

TEST_F(Sort, NumericKeysReachTheEngineWithTheNumericFlag) {
    make(3);
    // The number key is passed with no flags, so the numeric flag checked below is added by the
    // sort from the field's type. The name key must keep its own flag and gain none.
    ASSERT_EQ(sort({{kNumber, 0}, {kName, DBF_SORT_NOCASE}}), 0);
    std::vector<ZRTSORTEVENT> keys;
    for (const auto& e : events_)
        if (e.uiEvent == ZRT_SORT_EV_KEY) keys.push_back(e);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].uiFlags, uint32_t(DBF_SORT_NUMERIC));
    EXPECT_EQ(keys[0].uiOffset, dbf(source_)->lpulFieldOffset[kNumber]);
    EXPECT_EQ(keys[0].uiLen, 6u);
    EXPECT_EQ(keys[1].uiFlags, uint32_t(DBF_SORT_NOCASE));
    // Offsets count from the start of the record, whose first byte is the deletion mark, so the
    // first field lies at 1.
    EXPECT_EQ(keys[1].uiOffset, 1u);
    EXPECT_EQ(keys[1].uiLen, 10u);
}

TEST_F(Sort, BatchesAreHandedOverOnlyWhenFullOrAtTheEnd) {
    make(250);
    // With room for 100 records, 250 make two full batches and a rest of 50. The order check then
    // shows that the batches are merged and not merely written one after another.
    zrtSortSetCapacityLimit(100);
    ASSERT_EQ(sort(kByNumberDown), 0);
    EXPECT_EQ(taken(), (std::vector<uint32_t>{100, 100, 50}));
    std::vector<std::string> expected;
    for (int i = 250; i >= 1; --i) expected.push_back("R" + std::to_string(i));
    EXPECT_EQ(names(target_), expected);

    // A last batch that is exactly full is not followed by an empty one.
    zt::closeArea(target_);
    // A fresh target is needed because a sort appends; the count of 250 below would otherwise
    // include the first run.
    target_ = zt::createTable(dir_.file("dst2.dbf"), fields(false));
    request_.trans.lpaTarget = target_;
    zrtSortSetCapacityLimit(125);
    ASSERT_EQ(sort(kByNumberDown), 0);
    EXPECT_EQ(taken(), (std::vector<uint32_t>{125, 125}));
    EXPECT_EQ(dbf(target_)->ulRecCount, 250u);
}

TEST_F(Sort, DeletedRecordsArriveDeletedAndTheSourceBufferFollowsItsCursor) {
    // Source record i lands at 7 - i, so deleted record 2 arrives as record 5 and deleted record 5
    // as record 2.
    make(6, {2, 5});
    ASSERT_EQ(sort(kByNumberDown), 0);
    EXPECT_EQ(names(target_), (std::vector<std::string>{"R6", "R5", "R4", "R3", "R2", "R1"}));
    const std::vector<bool> gone = {false, true, false, false, true, false};
    for (int32_t i = 1; i <= 6; ++i) EXPECT_EQ(deleted(target_, i), gone[i - 1]) << i;
    // The source's cursor stands where the scan ended, and its buffer shows that record.
    EXPECT_EQ(source_->fEof, 1u);
    // Past the end there is no record to show, so the name reads as ten blanks instead of the last
    // record's text.
    EXPECT_EQ(zt::getString(source_, kName), std::string(10, ' '));
    // The fixture never sets lpaSource; the sort fills it in.
    EXPECT_EQ(request_.trans.lpaSource, source_);
}

TEST_F(Sort, TheTargetGetsItsOwnCopiesOfTheMemoTexts) {
    make(5, {3}, true);
    ASSERT_EQ(sort(kByNumberDown), 0);
    EXPECT_EQ(request_.trans.uiTransFlags, uint32_t(DBF_TRANS_WHOLE));  // the caller's, kept
    zt::closeArea(source_);
    source_ = nullptr;
    // With the source's memo file gone and the target reopened, the texts can come only from the
    // target's own memo file.
    std::filesystem::remove(dir_.file("src.dbt"));
    zt::closeArea(target_);
    target_ = zt::openTable(dir_.file("dst.dbf"));
    ASSERT_NE(target_, nullptr);
    for (int32_t i = 1; i <= 5; ++i) {
        go(target_, i);
        // Descending order puts source record 6 - i at place i, so target record 1 holds "note 5",
        // and the deleted record 3 stays in the middle.
        EXPECT_EQ(zt::getString(target_, kNotes), "note " + std::to_string(6 - i));
        EXPECT_EQ(deleted(target_, i), i == 3);
    }
}

// Between two OEM tables of one code page the records keep the file's own bytes, also those
// that the ANSI code page cannot show.
TEST_F(Sort, RecordsOfOemTablesArriveWithTheirOwnBytes) {
    // The setter returns the former value, which is put back after make(). Both tables are created
    // while it is 0, so source and target are both OEM.
    const uint32_t ansi = zrtSettingSet(ZRT_SET_NEWANSI, 0);
    make(3);
    zrtSettingSet(ZRT_SET_NEWANSI, ansi);
    ASSERT_EQ(dbf(source_)->fAnsi, 0u);
    const uint32_t header = dbf(source_)->uiHeaderLen, len = dbf(source_)->uiRecordLen;
    zt::closeArea(source_);
    auto bytes = zt::readFile(dir_.file("src.dbf"));
    const uint8_t box[] = {0xB3, 0xC4, 0xDB};                 // none of them is in 1252
    // Byte 0 is the deletion mark, 1 and 2 hold "R1" and 3 stays blank, so the three bytes fill 4
    // to 6 of the first record.
    std::memcpy(bytes.data() + header + 4, box, sizeof box);  // after "R1"
    zt::writeFile(dir_.file("src.dbf"), bytes);
    source_ = zt::openTable(dir_.file("src.dbf"));
    ASSERT_NE(source_, nullptr);
    ASSERT_EQ(sort(kByNumberDown), 0);
    EXPECT_EQ(zrtSettingGet(ZRT_SET_ANSICONV), 1u);  // loads convert again
    // Read through the driver, the bytes show only as substitutes, so this text alone could not
    // prove that they survived. The comparison of the files below does.
    EXPECT_EQ(name(source_, 1), "R1 |-?");
    EXPECT_EQ(name(target_, 3), "R1 |-?");
    zt::closeArea(target_);
    target_ = nullptr;
    const auto sorted = zt::readFile(dir_.file("dst.dbf"));
    ASSERT_GE(sorted.size(), header + 3 * len);
    // Source record 1 is the third in descending order and so starts two record lengths past the
    // header. The whole record is compared, deletion mark included.
    EXPECT_EQ(0, std::memcmp(sorted.data() + header + 2 * len, bytes.data() + header, len));
}

TEST_F(Sort, FailuresOfTheEngineAndOfTheTransferCarryTheSortsCodes) {
    make(30);
    // The three failures share the general code and operation and differ in the sub-code. The
    // error is cleared at the end so that the next step cannot pass on an old one.
    auto expectError = [&](uint32_t subCode) {
        const DBFERROR* e = zrtLastError(source_);
        EXPECT_EQ(e->uiSubCode, subCode);
        EXPECT_EQ(e->uiGenCode, 11u);
        ASSERT_NE(e->lpOperation, nullptr);
        EXPECT_STREQ(zrtStrText(e->lpOperation), "_dbfSort");
        zrtClearError(source_);
    };
    // A set-up the engine refuses.
    request_.uiKeyCount = 100000;
    EXPECT_NE(call<DBFM_SORT>(source_, SLOT_SORT, &request_), 0);
    expectError(1207);
    // A full batch that cannot be written to a temporary folder.
    {
        const std::string missing = dir_.file("missing");
        setenv("TMPDIR", missing.c_str(), 1);
        // The limit makes a batch full after ten of the 30 records, which forces a write to the
        // folder that does not exist.
        zrtSortSetCapacityLimit(10);
        EXPECT_NE(sort(kByNumberDown), 0);
        unsetenv("TMPDIR");
        zrtSortSetCapacityLimit(0);
        expectError(1209);
        // Records reach the target only after the whole source is taken in, so a failure at this
        // stage leaves it empty.
        EXPECT_EQ(dbf(target_)->ulRecCount, 0u);
        EXPECT_EQ(kinds().back(), uint32_t(ZRT_SORT_EV_END));  // the engine was ended all the same
    }
    // A target that refuses the records.
    zt::closeArea(target_);
    target_ = zt::openTable(dir_.file("dst.dbf"), false, true);
    ASSERT_NE(target_, nullptr);
    request_.trans.lpaTarget = target_;
    // The limit and TMPDIR are back to normal, which leaves the target as the cause of this
    // failure.
    EXPECT_NE(sort(kByNumberDown), 0);
    expectError(1210);
}

}  // namespace
}  // namespace mt
