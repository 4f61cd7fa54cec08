// Pack and zap: records moved over the deleted ones, counts, the file after close, the memo
// file emptied by zap, and the refusal of shared tables.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "io_probe.h"
#include "maintenance_table.h"

namespace mt {
namespace {

bool fileExistsBeside(const std::string& path) {
    return !zt::readFile(path).empty();
}

class PackZap : public ::testing::Test {
  protected:
    void TearDown() override { zt::closeArea(a_); }
    void reopen(bool shared = false) {
        zt::closeArea(a_);
        a_ = zt::openTable(path_, shared);
        ASSERT_NE(a_, nullptr);
    }
    int32_t pack() { return call<DBFM_AREA>(a_, SLOT_PACK); }
    int32_t zap() { return call<DBFM_AREA>(a_, SLOT_ZAP); }
    uint64_t fileSizeFor(uint32_t records) const {
        return uint64_t(dbf(a_)->uiHeaderLen) + uint64_t(records) * dbf(a_)->uiRecordLen + 1;
    }

    zt::TempDir dir_;
    std::string path_ = dir_.file("t.dbf");
    std::string memoPath_ = dir_.file("t.dbt");
    AREA* a_ = nullptr;
};

TEST_F(PackZap, PackMovesTheRecordsInUseOverTheDeletedOnes) {
    a_ = makeTable(path_, 5, {2, 4});
    reopen();
    probe::start();
    ASSERT_EQ(pack(), 0);
    const probe::Calls calls = probe::stop();
    // The kept records move in blocks written to the file, not record by record in pages.
    EXPECT_TRUE(calls.pageWrites.empty());
    EXPECT_GT(calls.fileWrites, 0u);
    EXPECT_EQ(dbf(a_)->ulRecCount, 3u);
    EXPECT_EQ(dbf(a_)->ulRecNo, 1u);
    EXPECT_EQ(dbf(a_)->fUpdateHeader, 1u);
    EXPECT_EQ(names(a_), (std::vector<std::string>{"R1", "R3", "R5"}));
    for (int32_t i = 1; i <= 3; ++i) EXPECT_FALSE(deleted(a_, i));
    const uint64_t expected = fileSizeFor(3);
    zt::closeArea(a_);
    a_ = nullptr;
    const auto bytes = zt::readFile(path_);
    ASSERT_EQ(bytes.size(), expected);
    EXPECT_EQ(bytes.back(), 0x1A);
    EXPECT_EQ(bytes[4], 3);
}

TEST_F(PackZap, PackWithoutDeletedRecordsWritesNoRecord) {
    a_ = makeTable(path_, 5);
    reopen();
    probe::start();
    ASSERT_EQ(pack(), 0);
    const probe::Calls calls = probe::stop();
    EXPECT_TRUE(calls.pageWrites.empty());
    EXPECT_EQ(calls.fileWrites, 0u);
    EXPECT_EQ(dbf(a_)->ulRecCount, 5u);
    EXPECT_EQ(dbf(a_)->fUpdateHeader, 1u);
    EXPECT_EQ(names(a_), (std::vector<std::string>{"R1", "R2", "R3", "R4", "R5"}));
}

// Header byte 14 set by other software (or an older pack) and no journal: there is nothing to
// complete, and a pack that completes clears the mark, whether or not it moves a record.
TEST_F(PackZap, ACompletedPackClearsAMarkThatIsNotItsOwn) {
    for (bool withDeleted : {false, true}) {
        SCOPED_TRACE(withDeleted ? "records deleted" : "no record deleted");
        std::remove(path_.c_str());  // a create never replaces a table
        a_ = makeTable(path_, 4, withDeleted ? std::set<uint32_t>{2} : std::set<uint32_t>{});
        zt::closeArea(a_);
        a_ = nullptr;
        auto bytes = zt::readFile(path_);
        bytes[14] = 1;
        zt::writeFile(path_, bytes);
        reopen();
        ASSERT_EQ(pack(), 0);
        zt::closeArea(a_);
        a_ = nullptr;
        EXPECT_EQ(zt::readFile(path_)[14], 0);
        reopen();
        EXPECT_EQ(dbf(a_)->ulRecCount, withDeleted ? 3u : 4u);
        zt::closeArea(a_);
        a_ = nullptr;
    }
}

// A pack stopped while it made its journal leaves a file shorter than the journal's head and
// no mark: nothing relies on it, and the next exclusive open removes it. A file of that name
// that is no journal of the driver's stays.
TEST_F(PackZap, AJournalCutShortBeforeTheMarkIsRemovedAtTheNextOpen) {
    a_ = makeTable(path_, 3, {2});
    zt::closeArea(a_);
    a_ = nullptr;
    const std::string journal = path_ + "-pack";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool removed;
    } cases[] = {{"empty", {}, true},
                 {"a torn head", std::vector<uint8_t>{'Z', 'D', 'B', 'F'}, true},
                 {"another file", std::vector<uint8_t>(300, 'x'), false}};
    for (const Case& c : cases) {
        zt::writeFile(journal, c.bytes);
        reopen();
        zt::closeArea(a_);
        a_ = nullptr;
        EXPECT_EQ(std::filesystem::exists(journal), !c.removed) << c.what;
        EXPECT_EQ(zt::readFile(path_)[14], 0) << c.what;
    }
    std::filesystem::remove(journal);
}

TEST_F(PackZap, PackOfOnlyDeletedRecordsLeavesAnEmptyTableOnThePhantomRecord) {
    a_ = makeTable(path_, 4, {1, 2, 3, 4});
    ASSERT_EQ(pack(), 0);
    EXPECT_EQ(dbf(a_)->ulRecCount, 0u);
    EXPECT_EQ(dbf(a_)->ulRecNo, 1u);
    EXPECT_EQ(a_->fEof, 1u);
    EXPECT_EQ(dbf(a_)->fPositioned, 0u);
    const uint64_t expected = fileSizeFor(0);
    zt::closeArea(a_);
    a_ = nullptr;
    EXPECT_EQ(zt::readFile(path_).size(), expected);
}

TEST_F(PackZap, PackAndZapOfASharedTableAreRefusedAndChangeNothing) {
    a_ = makeTable(path_, 3, {2}, true);
    reopen(true);
    const auto before = zt::readFile(path_);
    const auto memoBefore = zt::readFile(memoPath_);
    for (uint32_t slot : {uint32_t(SLOT_PACK), uint32_t(SLOT_ZAP)}) {
        zrtClearError(a_);
        EXPECT_NE(call<DBFM_AREA>(a_, slot), 0);
        EXPECT_EQ(zrtLastError(a_)->uiSubCode, 1123u);
        EXPECT_EQ(zrtLastError(a_)->uiGenCode, 37u);
        EXPECT_EQ(dbf(a_)->ulRecCount, 3u);
    }
    zt::closeArea(a_);
    a_ = nullptr;
    EXPECT_EQ(zt::readFile(path_), before);
    EXPECT_EQ(zt::readFile(memoPath_), memoBefore);
}

// Loads show an OEM table's text in the ANSI code page, and a character that page lacks comes
// back as a stand-in: the records that pack moves keep the file's own bytes all the same.
TEST_F(PackZap, PackMovesTheBytesOfAnOemTableUnchanged) {
    const uint32_t ansi = zrtSettingSet(ZRT_SET_NEWANSI, 0);
    a_ = makeTable(path_, 3, {1});
    zrtSettingSet(ZRT_SET_NEWANSI, ansi);
    ASSERT_EQ(dbf(a_)->fAnsi, 0u);
    const uint32_t header = dbf(a_)->uiHeaderLen, len = dbf(a_)->uiRecordLen;
    zt::closeArea(a_);
    a_ = nullptr;
    auto bytes = zt::readFile(path_);
    const uint8_t box[] = {0xB3, 0xC4, 0xDB};  // box drawing and a block: none are in 1252
    std::memcpy(bytes.data() + header + len + 1, box, sizeof box);
    zt::writeFile(path_, bytes);
    reopen();
    ASSERT_EQ(pack(), 0);
    zt::closeArea(a_);
    a_ = nullptr;
    const auto after = zt::readFile(path_);
    ASSERT_GE(after.size(), header + 2 * len);
    EXPECT_EQ(0, std::memcmp(after.data() + header, bytes.data() + header + len, len));
    EXPECT_EQ(0, std::memcmp(after.data() + header + len, bytes.data() + header + 2 * len, len));
}

// A derived driver's pack-record step (in the work area's method table) sees every record
// once, in order from 1, its bytes loaded; what it keeps is the packed table.
std::vector<uint32_t> packRecordCalls;
DBFMETHOD driversPackRecord = nullptr;
int32_t countingPackRecord(AREA* a, uint32_t recNo, uint32_t* keep) {
    packRecordCalls.push_back(recNo);
    EXPECT_EQ(dbf(a)->fValidBuffer, 1u);
    return reinterpret_cast<DBFM_PACKREC>(driversPackRecord)(a, recNo, keep);
}

TEST_F(PackZap, AReplacedPackRecordStepSeesEveryRecordInOrder) {
    a_ = makeTable(path_, 6, {2, 5});
    reopen();
    DBFMETHOD* slots = reinterpret_cast<WORKAREA*>(a_)->lpMethods;
    driversPackRecord = slots[SLOT_PACKREC];
    slots[SLOT_PACKREC] = reinterpret_cast<DBFMETHOD>(countingPackRecord);
    packRecordCalls.clear();
    ASSERT_EQ(pack(), 0);
    EXPECT_EQ(packRecordCalls, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(names(a_), (std::vector<std::string>{"R1", "R3", "R4", "R6"}));
    reopen();
    EXPECT_EQ(names(a_), (std::vector<std::string>{"R1", "R3", "R4", "R6"}));
    EXPECT_FALSE(fileExistsBeside(path_ + "-pack"));
}

// A pack that cannot read the table changes nothing, says why, and a later pack does the work.
TEST_F(PackZap, APackThatCannotReadTheTableChangesNothing) {
    std::set<uint32_t> gone;
    for (uint32_t i = 1; i <= 400; i += 3) gone.insert(i);
    a_ = makeTable(path_, 400, gone);
    reopen();
    const auto before = zt::readFile(path_);
    zrtFaultInject("read", 1, EIO);
    EXPECT_NE(pack(), 0);
    zrtFaultInject("read", 0, 0);
    EXPECT_EQ(zrtLastError(a_)->uiSubCode, 1110u);
    EXPECT_EQ(zrtLastError(a_)->uiOsCode, uint32_t(EIO));
    EXPECT_EQ(dbf(a_)->ulRecCount, 400u);
    reopen();
    EXPECT_EQ(zt::readFile(path_), before);
    ASSERT_EQ(pack(), 0);
    EXPECT_EQ(dbf(a_)->ulRecCount, 400u - gone.size());
}

TEST_F(PackZap, ZapEmptiesTheTableAndTheMemoFileAtOnce) {
    a_ = makeTable(path_, 4, {}, true);
    reopen();
    const auto memoBefore = zt::readFile(memoPath_);
    ASSERT_GT(memoBefore.size(), 512u);
    ASSERT_EQ(zap(), 0);
    EXPECT_EQ(dbf(a_)->ulRecCount, 0u);
    EXPECT_EQ(dbf(a_)->ulRecNo, 1u);
    EXPECT_EQ(a_->fEof, 1u);
    EXPECT_EQ(dbf(a_)->fUpdateHeader, 1u);
    const auto memo = zt::readFile(memoPath_);
    ASSERT_EQ(memo.size(), 512u);
    EXPECT_EQ((std::vector<uint8_t>(memo.begin(), memo.begin() + 4)),
              (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_TRUE(std::equal(memo.begin() + 4, memo.end(), memoBefore.begin() + 4));
    // The emptied table takes new records and memo texts from the first block on.
    ASSERT_EQ(call<DBFM_LONG>(a_, SLOT_APPEND, int32_t(0)), 0);
    EXPECT_EQ(dbf(a_)->ulRecNo, 1u);
    ASSERT_EQ(zt::putString(a_, kNotes, "again"), 0);
    EXPECT_EQ(zt::getString(a_, kNotes), "again");
    ASSERT_EQ(call<DBFM_AREA>(a_, SLOT_ZAP), 0);
    const uint64_t expected = fileSizeFor(0);
    zt::closeArea(a_);
    a_ = nullptr;
    EXPECT_EQ(zt::readFile(path_).size(), expected);
    EXPECT_EQ(zt::readFile(memoPath_).size(), 512u);
}

TEST_F(PackZap, ZapWithoutAMemoFileCallsNoFileService) {
    a_ = makeTable(path_, 3);
    reopen();
    probe::start();
    ASSERT_EQ(zap(), 0);
    const probe::Calls calls = probe::stop();
    EXPECT_EQ(calls.seeks, 0u);
    EXPECT_EQ(calls.fileWrites, 0u);
    const uint64_t expected = fileSizeFor(0);
    zt::closeArea(a_);
    a_ = nullptr;
    EXPECT_EQ(zt::readFile(path_).size(), expected);
}

}  // namespace
}  // namespace mt
