// The memo header's next free block: kept in the work area in exclusive use and written at
// flush and close; taken, on open and before each shared append, as the larger of the
// header's and the first block past the file's end, so that a header a crash left behind
// never leads to a text written over another.
#include <gtest/gtest.h>

#include <string>

#include "stores/memo_table.h"

namespace {

using memo::kMore;
using memo::kNotes;
using memo::MemoTable;

void setNextFree(const std::string& memoFile, uint32_t block) {
    std::vector<uint8_t> bytes = zt::readFile(memoFile);
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(block >> (8 * i));
    zt::writeFile(memoFile, bytes);
}

TEST_F(MemoTable, TheHeaderIsWrittenAtFlushAndCloseNotWithEveryText) {
    ASSERT_EQ(zt::putString(lpa_, kNotes, std::string(700, 'a')), 0);
    ASSERT_EQ(zt::putString(lpa_, kMore, "b"), 0);
    EXPECT_EQ(memo::nextFree(zt::readFile(memoFile_)), 1u) << "one write per text";
    ASSERT_EQ(zt::call<DBFM_AREA>(lpa_, SLOT_FLUSH), 0);
    EXPECT_EQ(memo::nextFree(zt::readFile(memoFile_)), 5u);
    ASSERT_EQ(zt::putString(lpa_, kMore, std::string(600, 'c')), 0);
    zt::closeArea(lpa_);
    lpa_ = nullptr;
    EXPECT_EQ(memo::nextFree(zt::readFile(memoFile_)), 7u);
}

TEST(MemoNextFree, AStaleOrAdvancedHeaderNeverLeadsToATextWrittenOverAnother) {
    struct Case {
        uint32_t header;  // what the header says when the table is opened again
        bool shared;
        uint32_t expected;  // the block of the next text
    } cases[] = {{1, false, 4}, {1, true, 4}, {3, false, 4}, {9, false, 9}, {9, true, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.header << (c.shared ? " shared" : " exclusive"));
        zt::TempDir dir;
        AREA* lpa = zt::createTable(dir.file("t.dbf"), memo::fields());
        ASSERT_NE(lpa, nullptr);
        ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(0)), 0);
        const std::string first(700, 'f');  // blocks 2 and 3
        ASSERT_EQ(zt::putString(lpa, kNotes, first), 0);
        zt::closeArea(lpa);
        // A crash before the header was written leaves it as it was; other software may
        // have set it further on.
        setNextFree(dir.file("t.dbt"), c.header);

        lpa = zt::openTable(dir.file("t.dbf"), c.shared);
        ASSERT_NE(lpa, nullptr);
        if (c.shared) {
            DBFLOCKINFO lock{};
            lock.uiMethod = DBF_LOCK_EXCLUSIVE;
            ASSERT_EQ(zt::call<DBFM_LOCK>(lpa, SLOT_LOCK, &lock), 0);
        }
        ASSERT_EQ(zt::putString(lpa, kMore, "second"), 0);
        EXPECT_EQ(memo::block(lpa, kMore), c.expected);
        EXPECT_EQ(zt::getString(lpa, kNotes), first);
        EXPECT_EQ(zt::getString(lpa, kMore), "second");
        zt::closeArea(lpa);
        EXPECT_EQ(memo::nextFree(zt::readFile(dir.file("t.dbt"))), c.expected + 1);
    }
}

TEST_F(MemoTable, ATextPastTheLastBlockAHeaderCanNameIsRefused) {
    ASSERT_EQ(zt::putString(lpa_, kNotes, "kept"), 0);
    ASSERT_EQ(zt::call<DBFM_AREA>(lpa_, SLOT_FLUSH), 0);
    setNextFree(memoFile_, 0xFFFFFFF0u);
    reopen();
    const std::vector<uint8_t> before = zt::readFile(memoFile_);
    EXPECT_NE(zt::putString(lpa_, kMore, std::string(10000, 'x')), 0);
    const std::string message = zrtLastErrorText(lpa_);
    EXPECT_NE(message.find("notes.dbt"), std::string::npos) << message;
    EXPECT_NE(message.find("4294967295"), std::string::npos) << message;
    zrtClearError(lpa_);
    EXPECT_EQ(zt::readFile(memoFile_), before);
    EXPECT_EQ(zt::getString(lpa_, kNotes), "kept");
}

}  // namespace
