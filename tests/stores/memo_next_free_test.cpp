// The memo header's next free block: kept in the work area in exclusive use and written at
// flush and close; taken, on open and before each shared append, as the larger of the
// header's and the first block past the file's end, so that a header a crash left behind
// never leads to a text written over another.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "stores/memo_table.h"
#include "stores/memo_text_of.h"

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

TEST(MemoNextFree, AProgramThatDiesBeforeItsFlushLeavesNoTextToBeWrittenOver) {
    zt::TempDir dir;
    const std::string table = dir.file("t.dbf"), memoFile = dir.file("t.dbt");
    AREA* made = zt::createTable(table, memo::fields());
    ASSERT_NE(made, nullptr);
    zt::closeArea(made);
    // A program appends in exclusive use, flushes once, appends more and dies before its
    // next flush: its last texts are in the memo file, its header still names the block
    // after the flushed ones.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        AREA* lpa = zt::openTable(table);
        for (int i = 0; lpa && i < 10; ++i) {
            if (i == 5 && zt::call<DBFM_AREA>(lpa, SLOT_FLUSH) != 0) _exit(1);
            if (zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(0)) != 0 ||
                zt::putString(lpa, kNotes, memo::textOf("before", i)) != 0 ||
                zt::call<DBFM_AREA>(lpa, SLOT_GOCOLD) != 0) {
                _exit(1);
            }
        }
        _exit(lpa ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<uint8_t> died = zt::readFile(memoFile);
    ASSERT_LT(uint64_t(memo::nextFree(died)) * 512, died.size()) << "the header is behind";

    AREA* lpa = zt::openTable(table);
    ASSERT_NE(lpa, nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(0)), 0);
        ASSERT_EQ(zt::putString(lpa, kNotes, memo::textOf("after", i)), 0);
        EXPECT_GE(uint64_t(memo::block(lpa, kNotes)) * 512, died.size());
    }
    zt::closeArea(lpa);
    const std::vector<uint8_t> now = zt::readFile(memoFile);
    ASSERT_GT(now.size(), died.size());
    EXPECT_TRUE(std::equal(died.begin() + 512, died.end(), now.begin() + 512))
        << "every byte the program wrote is still there";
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
