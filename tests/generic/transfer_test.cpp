// Transfer of records between two real tables of different layouts: fields meet by name, memo
// texts travel, the deletion mark follows, and a clash of types writes nothing.
#include <gtest/gtest.h>

#include "generic_tables.h"

namespace {

using gt::recno;
using zt::call;

// Builds a source of three records, with the second marked deleted, and copies the current record
// of one table to the other by one call on the source. The caller moves the source; each
// successful transfer adds one record to the target. The first test then reopens the target and
// compares what the file holds, the second makes two fields disagree and expects the target to
// stay empty.
uint32_t reccount(AREA* lpa) {
    uint32_t n = 0;
    EXPECT_EQ(call<DBFM_COUNT>(lpa, SLOT_RECCOUNT, &n), 0);
    return n;
}

std::string trimmed(std::string text) {
    // For a text of blanks only, the search gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The call goes to the source's method; the target is known only through the info block, whose
// other members stay zero.
int32_t transfer(AREA* source, AREA* target) {
    DBFTRANSINFO info{};
    info.lpaSource = source;
    info.lpaTarget = target;
    return call<DBFM_TRANS>(source, SLOT_TRANSREC, &info);
}

class Transfer : public ::testing::Test {
  protected:
    void SetUp() override {
        source = zt::createTable(
            dir.file("src.dbf"),
            {{"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}, {"NOTES", 'M'}, {"ONLYHERE", 'C', 4}});
        ASSERT_NE(source, nullptr);
        const char* names[] = {"Ada", "Grace", "Linus"};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(call<DBFM_LONG>(source, SLOT_APPEND, 1), 0);
            ASSERT_EQ(zt::putString(source, 0, names[i]), 0);
            // Amounts are 10.25, 20.5 and 30.75, which binary doubles hold exactly, so they can be
            // compared after the trip.
            ASSERT_EQ(zt::putNumber(source, 1, 10.25 * (i + 1), 8, 2), 0);
            ASSERT_EQ(zt::putString(source, 2, std::string("memo of ") + names[i]), 0);
            ASSERT_EQ(zt::putString(source, 3, "zzzz"), 0);
        }
        // This leaves the source standing on record 2, which is why the tests go to the top before
        // they transfer.
        gt::deleteRecord(source, 2);
    }
    void TearDown() override {
        zt::closeArea(source);
        zt::closeArea(target);
    }

    zt::TempDir dir;
    AREA* source = nullptr;
    AREA* target = nullptr;
};

TEST_F(Transfer, FieldsMeetByName) {
    // Order, letter case and widths all differ from the source. OTHER has no partner there and
    // ONLYHERE none here, and neither may stop the transfer.
    target = zt::createTable(
        dir.file("dst.dbf"),
        {{"notes", 'M'}, {"Amount", 'N', 12, 3}, {"OTHER", 'D'}, {"name", 'C', 20}});
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(call<DBFM_AREA>(source, SLOT_GOTOP), 0);
    while (!gt::eof(source)) {
        ASSERT_EQ(transfer(source, target), 0);
        ASSERT_EQ(call<DBFM_LONG>(source, SLOT_SKIP, 1), 0);
    }
    // Flushed, closed and opened again, so the checks below read what reached the file.
    ASSERT_EQ(call<DBFM_AREA>(target, SLOT_FLUSH), 0);
    zt::closeArea(target);

    target = zt::openTable(dir.file("dst.dbf"));
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(reccount(target), 3u);
    const char* names[] = {"Ada", "Grace", "Linus"};
    for (uint32_t n = 1; n <= 3; ++n) {
        ASSERT_EQ(call<DBFM_ULONG>(target, SLOT_GOTO, n), 0);
        // The target's name field is 20 wide against 10 in the source, so the padding is trimmed
        // before comparing.
        EXPECT_EQ(trimmed(zt::getString(target, 3)), names[n - 1]);
        EXPECT_DOUBLE_EQ(zt::getNumber(target, 1), 10.25 * n);
        EXPECT_EQ(zt::getString(target, 0), std::string("memo of ") + names[n - 1]);
        EXPECT_EQ(gt::flag(target, SLOT_DELETED), n == 2) << "record " << n;
    }
}

TEST_F(Transfer, ClashOfTypesWritesNothing) {
    // NAME agrees in both tables, so the clash comes only at the second field, after one that
    // could have been copied.
    target = zt::createTable(dir.file("dst.dbf"), {{"NAME", 'C', 10}, {"AMOUNT", 'D'}});
    ASSERT_NE(target, nullptr);
    gt::HandlerProbe probe;
    zrtSetErrorHandler(source, &gt::HandlerProbe::handle, &probe);
    ASSERT_EQ(call<DBFM_AREA>(source, SLOT_GOTOP), 0);
    EXPECT_NE(transfer(source, target), 0);
    EXPECT_EQ(probe.last.uiSubCode, uint32_t(ZRT_SUB_TRANSFER));
    EXPECT_EQ(probe.last.uiDetail, 2u);  // the target's field number
    // Not even an empty record is left behind.
    EXPECT_EQ(reccount(target), 0u);
    // The probe is a local, and TearDown still uses the source after it is gone, so the handler is
    // taken off here.
    zrtSetErrorHandler(source, nullptr, nullptr);
}

}  // namespace
