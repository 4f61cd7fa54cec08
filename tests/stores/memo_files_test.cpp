// The memo file beside its table: its name and case, a header without the memo bit, the text
// conversion of OEM tables, and memo appends of two work areas sharing a table.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "stores/memo_table.h"
#include "stores/memo_text_of.h"

namespace {

namespace fs = std::filesystem;
using memo::kMore;
using memo::kNotes;
using memo::MemoTable;

// The memo file's extension follows the letters it replaces: Dbf gives Dbt, DBF gives DBT. A table
// name with no extension decides by its own letters, so PLAIN gets .DBT and plain gets .dbt. The
// dot in my.folder must not be taken for the start of an extension.
TEST(MemoFileName, TakesTheCaseOfTheTableExtension) {
    zt::TempDir dir;
    struct Case {
        std::string table;
        std::string memoFile;
    } cases[] = {{"cust.dbf", "cust.dbt"},
                 {"CUST.DBF", "CUST.DBT"},
                 {"Mixed.Dbf", "Mixed.Dbt"},
                 {"plain", "plain.dbt"},
                 {"PLAIN", "PLAIN.DBT"},
                 {"my.folder/cust.dbf", "my.folder/cust.dbt"}};
    fs::create_directory(dir.file("my.folder"));
    for (const Case& c : cases) {
        AREA* lpa = zt::createTable(dir.file(c.table), memo::fields());
        ASSERT_NE(lpa, nullptr) << c.table;
        EXPECT_EQ(zt::readFile(dir.file(c.memoFile)).size(), 512u) << c.table;
        zt::closeArea(lpa);
        lpa = zt::openTable(dir.file(c.table));
        ASSERT_NE(lpa, nullptr) << c.table;
        EXPECT_NE(zt::dbf(lpa)->hMemoFile, -1);
        zt::closeArea(lpa);
    }
    EXPECT_FALSE(fs::exists(dir.file("cust.dbf.DBT")));
    EXPECT_FALSE(fs::exists(dir.file("cust.dbf.dbt")));
}

TEST(MemoFileName, OpenFindsAMemoFileOfTheOtherCase) {
    zt::TempDir dir;
    AREA* lpa = zt::createTable(dir.file("cust.dbf"), memo::fields());
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(0)), 0);
    ASSERT_EQ(zt::putString(lpa, kNotes, "either case"), 0);
    zt::closeArea(lpa);
    fs::rename(dir.file("cust.dbt"), dir.file("cust.DBT"));
    lpa = zt::openTable(dir.file("cust.dbf"));
    ASSERT_NE(lpa, nullptr);
    EXPECT_EQ(zt::getString(lpa, kNotes), "either case");
    zt::closeArea(lpa);

    // No memo file of either case is left now. The open gives no work area, instead of one whose
    // texts would read as empty.
    fs::remove(dir.file("cust.DBT"));
    EXPECT_EQ(zt::openTable(dir.file("cust.dbf")), nullptr) << "a missing memo file fails";
}

TEST(MemoFileName, OpenLeavesTheRequestCutBeforeTheExtension) {
    zt::TempDir dir;
    AREA* lpa = zt::createTable(dir.file("CUST.DBF"), memo::fields());
    ASSERT_NE(lpa, nullptr);
    zt::closeArea(lpa);
    // Opened by hand, since the open changes the request and openTable does not hand it back:
    // szFileName returns without .DBF, while the work area keeps the memo file's full name.
    lpa = zt::newArea();
    DBFOPENINFO request{};
    request.uiDriverIndex = zt::driverIndex();
    snprintf(request.szFileName, sizeof request.szFileName, "%s", dir.file("CUST.DBF").c_str());
    ASSERT_EQ(zt::call<DBFM_OPEN>(lpa, SLOT_OPEN, &request), 0);
    EXPECT_EQ(std::string(request.szFileName), fs::path(dir.file("CUST")).string());
    EXPECT_EQ(std::string(zrtStrText(zt::dbf(lpa)->lpMemoFileName)),
              fs::path(dir.file("CUST.DBT")).string());
    zt::closeArea(lpa);
}

TEST_F(MemoTable, AHeaderWithoutTheMemoBitOpensNoMemoFile) {
    ASSERT_EQ(zt::putString(lpa_, kNotes, "kept"), 0);
    zt::closeArea(lpa_);
    std::vector<uint8_t> table = zt::readFile(table_);
    // 0x03 is the version byte 0x83 without its top bit, the one that tells of a memo file. The
    // memo file is still there beside the table, but the driver must go by the header.
    table[0] = 0x03;
    zt::writeFile(table_, table);
    const std::vector<uint8_t> memoBefore = zt::readFile(memoFile_);
    lpa_ = zt::openTable(table_);
    ASSERT_NE(lpa_, nullptr);
    EXPECT_EQ(zt::dbf(lpa_)->fMemo, 0u);
    EXPECT_EQ(zt::dbf(lpa_)->hMemoFile, 0);
    EXPECT_EQ(zt::getString(lpa_, kNotes), "");
    EXPECT_EQ(memo::varLen(lpa_, kNotes), 0u);
    // The put returns 0 but stores no text: it leaves the field blank and the memo file as it was.
    ASSERT_EQ(zt::putString(lpa_, kNotes, "lost"), 0);
    EXPECT_EQ(memo::raw(lpa_, kNotes), "          ");
    EXPECT_EQ(dbt(), memoBefore);
}

class OemMemo : public memo::MemoTable {
  protected:
    // The settings come before the base SetUp because the table takes its code page flag from
    // them; the test checks fAnsi for this. Each call gives back the old value, which TearDown
    // needs.
    void SetUp() override {
        ansi_ = zrtSettingSet(ZRT_SET_NEWANSI, 0);
        dos_ = zrtSettingSet(ZRT_SET_DOSCP, 437);
        win_ = zrtSettingSet(ZRT_SET_WINCP, 1252);
        memo::MemoTable::SetUp();
    }
    void TearDown() override {
        memo::MemoTable::TearDown();
        zrtSettingSet(ZRT_SET_NEWANSI, ansi_);
        zrtSettingSet(ZRT_SET_DOSCP, dos_);
        zrtSettingSet(ZRT_SET_WINCP, win_);
    }
    uint32_t ansi_ = 0, dos_ = 0, win_ = 0;
};

TEST_F(OemMemo, TextIsStoredInTheOemCodePageAndTheCallersStringKeptAsItWas) {
    ASSERT_EQ(zt::dbf(lpa_)->fAnsi, 0u);
    const std::string ansi =
        "Gr\xFC\xDF"
        "e \xC4";  // cp1252: Grüße Ä
    // The three letters outside ASCII are one byte each in both code pages, so the text keeps its
    // length: FC, DF and C4 become 81, E1 and 8E.
    const std::string oem =
        "Gr\x81\xE1"
        "e \x8E";  // the same in cp437
    // The value is passed by hand, not through putString, so that the caller's own string can be
    // looked at afterwards: a conversion done in place would show there.
    DBFVALUE v{};
    zrtValueString(&v, ansi.data(), uint32_t(ansi.size()));
    ASSERT_EQ(zt::call<DBFM_FIELDVALUE>(lpa_, SLOT_PUTVALUE, uint32_t(kNotes), &v), 0);
    EXPECT_EQ(std::string(zrtStrText(reinterpret_cast<HostString*>(v.ulValue))), ansi);
    zrtValueClear(&v);
    const std::vector<uint8_t> bytes = dbt();
    EXPECT_EQ(std::string(bytes.begin() + 1024, bytes.begin() + 1024 + oem.size()), oem);
    EXPECT_EQ(zt::getString(lpa_, kNotes), ansi);

    const uint32_t conversion = zrtSettingSet(ZRT_SET_ANSICONV, 0);
    EXPECT_EQ(zt::getString(lpa_, kNotes), oem) << "without conversion the stored bytes";
    zrtSettingSet(ZRT_SET_ANSICONV, conversion);
}

// Both work areas have the same memo file open and take turns, so each must find the next free
// block as the other left it. A number remembered from its own last append would put its text over
// the other's.
TEST(SharedMemo, TwoWorkAreasAppendWithoutSharingBlocks) {
    zt::TempDir dir;
    const std::string path = dir.file("shared.dbf");
    AREA* made = zt::createTable(path, memo::fields());
    ASSERT_NE(made, nullptr);
    zt::closeArea(made);
    AREA* one = zt::openTable(path, true);
    AREA* two = zt::openTable(path, true);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    std::vector<std::pair<uint32_t, std::string>> written;
    for (int i = 0; i < 6; ++i) {
        AREA* lpa = i % 2 ? two : one;
        ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(1)), 0);
        const std::string text = std::string(300 + 200 * i, char('a' + i));
        ASSERT_EQ(zt::putString(lpa, kNotes, text), 0);
        ASSERT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_GOCOLD), 0);
        written.emplace_back(zt::dbf(lpa)->ulRecNo, text);
    }
    zt::closeArea(one);
    zt::closeArea(two);
    AREA* lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr);
    for (const auto& [recNo, text] : written) {
        ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(recNo)), 0);
        EXPECT_EQ(zt::getString(lpa, kNotes), text) << recNo;
    }
    zt::closeArea(lpa);
}

}  // namespace

namespace {

// A failed append reports the memo file and the system's reason, and leaves the field, the
// old text, the file's size and its next free block as they were.
void expectFailedAppendLeavesAllAsItWas(AREA* lpa, const std::string& memoFile, uint32_t writes) {
    ASSERT_EQ(zt::putString(lpa, kNotes, "old text"), 0);
    // In exclusive use the header waits for a flush, so the file is brought up to date before its
    // bytes are kept for comparison.
    ASSERT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_FLUSH), 0);
    const std::string field = memo::raw(lpa, kNotes);
    const std::vector<uint8_t> before = zt::readFile(memoFile);
    for (uint32_t nth = 1; nth <= writes; ++nth) {
        zrtFaultInject("write", nth, ENOSPC);
        // 2000 bytes do not fit the one block of the old text, so the put has to append.
        EXPECT_NE(zt::putString(lpa, kNotes, std::string(2000, 'n')), 0) << nth;
        zrtFaultInject("write", 0, 0);
        const DBFERROR* e = zrtLastError(lpa);
        EXPECT_EQ(e->uiSubCode, 1111u);
        EXPECT_EQ(e->uiGenCode, 24u);
        EXPECT_EQ(e->uiOsCode, uint32_t(ENOSPC));
        ASSERT_NE(e->lpszFile, nullptr);
        EXPECT_NE(std::string(e->lpszFile).find(".dbt"), std::string::npos);
        zrtClearError(lpa);
        EXPECT_EQ(memo::raw(lpa, kNotes), field);
        EXPECT_EQ(zt::getString(lpa, kNotes), "old text");
        // A next free block that was moved in memory and not put back would reach the file at this
        // flush and show in the comparison.
        ASSERT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_FLUSH), 0);
        EXPECT_EQ(zt::readFile(memoFile), before) << nth;
    }
    ASSERT_EQ(zt::putString(lpa, kNotes, std::string(2000, 'n')), 0);
    EXPECT_EQ(zt::getString(lpa, kNotes), std::string(2000, 'n'));
}

TEST_F(MemoTable, AFailedWriteReportsAndKeepsTheOldText) {
    // Exclusive use: the text goes in one write; the header waits for the flush.
    expectFailedAppendLeavesAllAsItWas(lpa_, memoFile_, 1);
}

TEST(SharedMemo, AFailedWriteReportsAndKeepsTheOldText) {
    // Shared use: the text, then the next free block under the memo header lock.
    zt::TempDir dir;
    AREA* lpa = zt::createTable(dir.file("shared.dbf"), memo::fields(), true);
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(0)), 0);
    // The second round fails when the text is already in the file, so those bytes must be cut off
    // again for the file to match the copy taken before.
    expectFailedAppendLeavesAllAsItWas(lpa, dir.file("shared.dbt"), 2);
    zt::closeArea(lpa);
}

TEST(SharedMemo, AnAppendWaitsForTheMemoHeaderLock) {
    zt::TempDir dir;
    const std::string path = dir.file("shared.dbf");
    AREA* made = zt::createTable(path, memo::fields());
    ASSERT_NE(made, nullptr);
    zt::closeArea(made);
    // With no time to wait, a put that meets the held lock fails at once.
    const uint32_t timeout = zrtSettingSet(ZRT_SET_LOCKTIMEOUT, 0);
    AREA* writer = zt::openTable(path, true);
    AREA* other = zt::openTable(path, true);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(zt::call<DBFM_LONG>(writer, SLOT_APPEND, int32_t(1)), 0);
    ASSERT_EQ(zt::putString(writer, kNotes, "first"), 0);

    // Builds the lock the driver takes on the memo header: the memo file's handle with the lock
    // base of the work area's own lock description. It is held through other, so writer meets it
    // as someone else's lock.
    DBFLOCKDESC held{};
    held.hLockFile = zt::dbf(other)->hMemoFile;
    held.ulLockBase = zt::dbf(other)->lockDesc.ulLockBase;
    held.ulLockBaseLess1 = zt::dbf(other)->lockDesc.ulLockBaseLess1;
    ASSERT_NE(NetAlck(&held), 0);
    const std::string field = memo::raw(writer, kNotes);
    // The text "first" sits in one block and 800 bytes need two, so this put needs the next free
    // block and with it the lock. The text "in place" fits the old block and goes through while
    // the lock is held.
    EXPECT_NE(zt::putString(writer, kNotes, std::string(800, 'x')), 0);
    EXPECT_EQ(zrtLastError(writer)->uiSubCode, 1111u);
    EXPECT_EQ(zrtLastError(writer)->uiGenCode, 40u);
    zrtClearError(writer);
    EXPECT_EQ(memo::raw(writer, kNotes), field);
    EXPECT_EQ(zt::putString(writer, kNotes, "in place"), 0) << "a rewrite takes no memo lock";
    EXPECT_EQ(memo::raw(writer, kNotes), field);
    NetAunl(&held);
    EXPECT_EQ(zt::putString(writer, kNotes, std::string(800, 'x')), 0);
    EXPECT_EQ(zt::getString(writer, kNotes), std::string(800, 'x'));

    zrtSettingSet(ZRT_SET_LOCKTIMEOUT, timeout);
    zt::closeArea(writer);
    zt::closeArea(other);
}

}  // namespace

namespace {

TEST(SharedMemo, ProgramsAppendingAtOnceKeepEveryText) {
    zt::TempDir dir;
    const std::string path = dir.file("busy.dbf");
    AREA* made = zt::createTable(path, memo::fields());
    ASSERT_NE(made, nullptr);
    zt::closeArea(made);
    const char* tags[] = {"A", "B", "C"};
    const int count = 40;
    // All programs are started before the first is waited for, so their appends can overlap.
    // pclose waits for the exit and gives 0 when the helper returned 0, not one of its error
    // codes.
    std::vector<FILE*> programs;
    for (const char* tag : tags) {
        const std::string command = zt::buildPath("memo_append_helper") + " '" + path + "' " + tag +
                                    " " + std::to_string(count);
        programs.push_back(popen(command.c_str(), "r"));
        ASSERT_NE(programs.back(), nullptr);
    }
    for (FILE* program : programs) EXPECT_EQ(pclose(program), 0);

    AREA* lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr);
    uint32_t records = 0;
    ASSERT_EQ(zt::call<DBFM_COUNT>(lpa, SLOT_RECCOUNT, &records), 0);
    ASSERT_EQ(records, 3u * count);
    // Collects the block each record names. insert reports false for a number already there, which
    // would mean that two records were given the same free block.
    std::set<uint32_t> blocks;
    for (uint32_t r = 1; r <= records; ++r) {
        ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(r)), 0);
        // The programs' records come in no fixed order, so the name tells which text to expect. It
        // is the tag and the index, padded with blanks: "B17" leads to textOf("B", 17). The split
        // after one character needs tags of a single letter.
        std::string name = zt::getString(lpa, memo::kName);
        name.erase(name.find_last_not_of(' ') + 1);
        const std::string text = memo::textOf(name.substr(0, 1), std::stoi(name.substr(1)));
        EXPECT_EQ(zt::getString(lpa, kNotes), text) << "record " << r;
        EXPECT_TRUE(blocks.insert(memo::block(lpa, kNotes)).second) << "record " << r;
    }
    zt::closeArea(lpa);
}

}  // namespace
