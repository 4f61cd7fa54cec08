// Skip, go-top and go-bottom over a real table with a filter and with deleted records hidden.
#include <gtest/gtest.h>

#include "generic_tables.h"

namespace {

using gt::bof;
using gt::eof;
using gt::recno;
using zt::call;

using Records = std::vector<int32_t>;

// Shows the records whose NUM is divisible by the cargo's number.
int32_t divisibleBy(AREA* lpa, void* cargo, DBFVALUE* result) {
    const int n = int(zt::getNumber(lpa, 0));
    // The divisor is read through the cargo at each evaluation, so the caller's int must live as
    // long as the filter is used.
    zrtValueLogical(result, n % *static_cast<int*>(cargo) == 0);
    return 0;
}

// Only the condition's address goes into the filter value, so callers keep the DBFCONDITION alive
// while they move through the table. Without a text, lpText stays null.
int32_t setCondition(AREA* lpa, DBFCONDITION* condition, const char* text = nullptr) {
    DBFFILTERINFO info{};
    info.valCondition.uiType = DBF_T_CONDITION;
    info.valCondition.ulValue = reinterpret_cast<uint64_t>(condition);
    info.lpText = text != nullptr ? zrtStrFromText(text) : nullptr;
    const int32_t rc = call<DBFM_FILTER>(lpa, SLOT_SETFILTER, &info);
    zrtStrRelease(info.lpText);
    return rc;
}

// An info block of zeros, with neither condition nor text, removes the filter. The function
// returns void because a fatal gtest assertion needs that.
void clearFilter(AREA* lpa) {
    DBFFILTERINFO info{};
    ASSERT_EQ(call<DBFM_FILTER>(lpa, SLOT_SETFILTER, &info), 0);
}

// Each test gets its own table of ten records in which NUM equals the record number, so a filter
// on NUM can be checked by record numbers alone.
class Visibility : public ::testing::Test {
  protected:
    void SetUp() override {
        lpa = gt::numbersTable(dir.file("nums.dbf"), 10);
        ASSERT_NE(lpa, nullptr);
    }
    void TearDown() override { zt::closeArea(lpa); }

    zt::TempDir dir;
    AREA* lpa = nullptr;
};

TEST_F(Visibility, FilterHidesRecordsBothWays) {
    int three = 3;
    DBFCONDITION condition{divisibleBy, &three};
    ASSERT_EQ(setCondition(lpa, &condition, "NUM % 3 = 0"), 0);
    EXPECT_EQ(lpa->fFilter, 1u);
    EXPECT_EQ(gt::walkForward(lpa), (Records{3, 6, 9}));
    // The backward walk starts at go-bottom and stops at the beginning flag, so it also shows that
    // a skip back from 3 ends the walk instead of repeating 3.
    EXPECT_EQ(gt::walkBackward(lpa), (Records{9, 6, 3}));

    DBFVALUE text{};
    ASSERT_EQ(call<DBFM_INFO>(lpa, SLOT_INFO, uint32_t(ZRT_INFO_FILTERTEXT), &text), 0);
    EXPECT_STREQ(zrtStrText(reinterpret_cast<HostString*>(text.ulValue)), "NUM % 3 = 0");
    // The filter text comes back as a string value, which the caller has to clear.
    zrtValueClear(&text);

    clearFilter(lpa);
    EXPECT_EQ(lpa->fFilter, 0u);
    EXPECT_EQ(gt::walkForward(lpa).size(), 10u);
}

TEST_F(Visibility, EndsOfTheFilteredView) {
    int three = 3;
    DBFCONDITION condition{divisibleBy, &three};
    ASSERT_EQ(setCondition(lpa, &condition), 0);

    // Back past the first shown record: stays on it, at the beginning.
    ASSERT_EQ(call<DBFM_AREA>(lpa, SLOT_GOTOP), 0);
    EXPECT_EQ(recno(lpa), 3);
    ASSERT_EQ(call<DBFM_LONG>(lpa, SLOT_SKIP, -1), 0);
    EXPECT_EQ(recno(lpa), 3);
    EXPECT_TRUE(bof(lpa));
    EXPECT_FALSE(eof(lpa));

    // Forward past the last shown record: the phantom record, at the end only.
    ASSERT_EQ(call<DBFM_AREA>(lpa, SLOT_GOBOTTOM), 0);
    EXPECT_EQ(recno(lpa), 9);
    ASSERT_EQ(call<DBFM_LONG>(lpa, SLOT_SKIP, 1), 0);
    // The phantom record is numbered one past the last real record, 10 + 1, whatever the filter
    // shows.
    EXPECT_EQ(recno(lpa), 11);
    EXPECT_TRUE(eof(lpa));
    EXPECT_FALSE(bof(lpa));

    // From the phantom record one step back reaches the last shown record.
    ASSERT_EQ(call<DBFM_LONG>(lpa, SLOT_SKIP, -1), 0);
    EXPECT_EQ(recno(lpa), 9);
    EXPECT_FALSE(eof(lpa));

    // A skip of several records counts shown records only.
    ASSERT_EQ(call<DBFM_AREA>(lpa, SLOT_GOTOP), 0);
    ASSERT_EQ(call<DBFM_LONG>(lpa, SLOT_SKIP, 2), 0);
    // From 3 the two steps go to 6 and 9; counting hidden records would have ended at 5.
    EXPECT_EQ(recno(lpa), 9);
    ASSERT_EQ(call<DBFM_LONG>(lpa, SLOT_SKIP, -5), 0);
    // Only two shown records lie before 9, so the skip of -5 passes 6, stops at 3 and raises the
    // beginning flag.
    EXPECT_EQ(recno(lpa), 3);
    EXPECT_TRUE(bof(lpa));
}

TEST_F(Visibility, NothingShownLeavesThePhantomRecord) {
    // No NUM from 1 to 10 is divisible by 11, so the filter hides the whole table.
    int eleven = 11;
    DBFCONDITION condition{divisibleBy, &eleven};
    ASSERT_EQ(setCondition(lpa, &condition), 0);
    for (uint32_t slot : {uint32_t(SLOT_GOTOP), uint32_t(SLOT_GOBOTTOM)}) {
        ASSERT_EQ(call<DBFM_AREA>(lpa, slot), 0);
        EXPECT_EQ(recno(lpa), 11);
        EXPECT_TRUE(eof(lpa));
        // With nothing to stand on, both flags are set at once, unlike the phantom record after a
        // forward skip, where only the end flag is.
        EXPECT_TRUE(bof(lpa));
    }
    // Stepping back from the phantom record normally finds the last shown record; here there is
    // none, so both flags stay.
    ASSERT_EQ(call<DBFM_LONG>(lpa, SLOT_SKIP, -1), 0);
    EXPECT_TRUE(eof(lpa));
    EXPECT_TRUE(bof(lpa));
}

TEST_F(Visibility, DeletedRecordsHiddenOnlyWithTheSetting) {
    // Both ends of the table and a record in the middle are deleted, so go-top, go-bottom and skip
    // must each pass over some.
    for (int32_t n : {1, 2, 5, 10}) gt::deleteRecord(lpa, n);
    {
        // The setting lasts only for this block; its destructor puts the previous value back.
        gt::DeletedSetting on(true);
        EXPECT_EQ(gt::walkForward(lpa), (Records{3, 4, 6, 7, 8, 9}));
        EXPECT_EQ(gt::walkBackward(lpa), (Records{9, 8, 7, 6, 4, 3}));

        // Filter and deletion together.
        int three = 3;
        DBFCONDITION condition{divisibleBy, &three};
        ASSERT_EQ(setCondition(lpa, &condition), 0);
        // Neither 3, 6 nor 9 is deleted, so adding the filter removes 4, 7 and 8 from the list
        // above.
        EXPECT_EQ(gt::walkForward(lpa), (Records{3, 6, 9}));
        // Cleared inside the block, because the condition and its divisor end with it and the walk
        // below would still evaluate them.
        clearFilter(lpa);
    }
    // Set explicitly, so the last walk does not depend on the value the process had before.
    gt::DeletedSetting off(false);
    EXPECT_EQ(gt::walkForward(lpa).size(), 10u);
}

TEST_F(Visibility, SkipZeroKeepsTheRecord) {
    int three = 3;
    DBFCONDITION condition{divisibleBy, &three};
    ASSERT_EQ(setCondition(lpa, &condition), 0);
    ASSERT_EQ(call<DBFM_ULONG>(lpa, SLOT_GOTO, 4u), 0);  // a hidden record, reached directly
    // A skip of zero does not look for a shown record: 4 % 3 is 1, so the filter hides record 4,
    // yet the area stays there.
    ASSERT_EQ(call<DBFM_LONG>(lpa, SLOT_SKIP, 0), 0);
    EXPECT_EQ(recno(lpa), 4);
    EXPECT_EQ(zt::getNumber(lpa, 0), 4.0);
}

// A condition whose callable fails ends the skip with its result.
int32_t failing(AREA*, void*, DBFVALUE*) {
    return 7;
}
// A condition that answers no logical is refused.
int32_t notLogical(AREA*, void*, DBFVALUE* result) {
    zrtValueInt(result, 1);
    return 0;
}

TEST_F(Visibility, BadConditionsFailCleanly) {
    gt::HandlerProbe probe;
    zrtSetErrorHandler(lpa, &gt::HandlerProbe::handle, &probe);

    DBFCONDITION fails{failing, nullptr};
    // Setting the filter succeeds even with a callable that fails; the failure shows only when a
    // move evaluates it.
    ASSERT_EQ(setCondition(lpa, &fails), 0);
    // The callable's own 7 comes back unchanged, so a caller can recognise its own code.
    EXPECT_EQ(call<DBFM_AREA>(lpa, SLOT_GOTOP), 7);

    DBFCONDITION integer{notLogical, nullptr};
    ASSERT_EQ(setCondition(lpa, &integer), 0);
    // The callable itself returned 0 here; it is the integer it left as its result that is
    // refused.
    EXPECT_NE(call<DBFM_AREA>(lpa, SLOT_GOTOP), 0);
    EXPECT_EQ(probe.last.uiSubCode, uint32_t(ZRT_SUB_CONDITION));

    DBFFILTERINFO wrongType{};
    wrongType.valCondition.uiType = DBF_T_STRING;
    // A value of string type is refused when the filter is set, before any record is tested.
    EXPECT_NE(call<DBFM_FILTER>(lpa, SLOT_SETFILTER, &wrongType), 0);
    EXPECT_EQ(lpa->fFilter, 1u);  // the previous filter stays
    clearFilter(lpa);
    // The probe ends with this test, while TearDown still closes the area.
    zrtSetErrorHandler(lpa, nullptr, nullptr);
}

// Evaluates a condition without setting it as a filter: the answer is for the current record and
// is left in the area's valResult, not in the value passed in.
TEST_F(Visibility, EvaluateLeavesALogical) {
    int two = 2;
    DBFCONDITION condition{divisibleBy, &two};
    DBFVALUE value{};
    value.uiType = DBF_T_CONDITION;
    value.ulValue = reinterpret_cast<uint64_t>(&condition);
    for (uint32_t n : {4u, 5u}) {
        ASSERT_EQ(call<DBFM_ULONG>(lpa, SLOT_GOTO, n), 0);
        ASSERT_EQ(call<DBFM_VALUE>(lpa, SLOT_EVALUATE, &value), 0);
        EXPECT_EQ(lpa->valResult.uiType, uint32_t(DBF_T_LOGICAL));
        // Record 4 gives 1 and record 5 gives 0, so a result left over from the first round would
        // be noticed.
        EXPECT_EQ(lpa->valResult.ulValue, n % 2 == 0 ? 1u : 0u);
    }
    DBFVALUE text{};
    zrtValueString(&text, "x", 1);
    gt::HandlerProbe probe;
    zrtSetErrorHandler(lpa, &gt::HandlerProbe::handle, &probe);
    // A string is not a condition to evaluate, so the call fails and the handler hears of it
    // exactly once.
    EXPECT_NE(call<DBFM_VALUE>(lpa, SLOT_EVALUATE, &text), 0);
    EXPECT_EQ(probe.calls, 1);
    zrtSetErrorHandler(lpa, nullptr, nullptr);
    zrtValueClear(&text);
}

}  // namespace
