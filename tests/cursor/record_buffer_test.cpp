// The record buffer: pages a record touches, the refusals of go-hot, the deletion flag of a
// load, OEM text and short reads of shared tables.
#include <unistd.h>

#include "cursor_test.h"
#include "io_probe.h"

using namespace ct;

namespace {

class RecordBuffer : public ::testing::Test {
  protected:
    zt::TempDir dir;
};

// Thirty fields of 50 bytes less one: a record of 1500 bytes. With a header of 1000 bytes
// the first record starts 24 bytes before the end of the first page and ends 452 bytes into
// the third.
image::Table straddling() {
    image::Table t;
    for (int i = 0; i < 30; ++i)
        t.columns.push_back({"F" + std::to_string(i), 'C', uint8_t(i == 29 ? 49 : 50)});
    // Record 1 fills bytes 1000 to 2499, so it touches the pages at 0, 1024 and 2048; record 2
    // starts at 2500, in that same third page.
    t.headerLen = 1000;
    for (char c : {'a', 'b'}) {
        std::string r(1, ' ');
        // The two records differ in every byte after the first, so bytes from the wrong one show.
        for (uint32_t i = 1; i < t.recordLen(); ++i) r += char(c + i % 20);
        t.records.push_back(r);
    }
    return t;
}

TEST_F(RecordBuffer, ARecordAcrossThreePagesTouchesEachOnce) {
    const image::Table t = straddling();
    ASSERT_EQ(t.recordLen(), 1500u);
    AREA* a = open(dir, t);
    ASSERT_EQ(go(a, 1), 0);
    probe::start();
    EXPECT_EQ(loaded(a), t.records[0]);
    probe::Calls calls = probe::stop();
    EXPECT_EQ(calls.pageReads, (std::vector<uint64_t>{0, 1024, 2048}));
    EXPECT_EQ(calls.fileReads, 0u);

    std::string changed = t.records[0];
    // Upper case against the old lower case changes each byte, and starting at 1 spares the
    // deletion byte.
    for (size_t i = 1; i < changed.size(); ++i) changed[i] = char('A' + i % 26);
    ASSERT_EQ(call<DBFM_PUTREC>(a, SLOT_PUTREC, reinterpret_cast<const uint8_t*>(changed.data())),
              0);
    probe::start();
    ASSERT_EQ(goCold(a), 0);
    calls = probe::stop();
    EXPECT_EQ(calls.pageWrites, (std::vector<uint64_t>{0, 1024, 2048}));
    EXPECT_EQ(calls.fileWrites, 0u);
    zt::closeArea(a);
    EXPECT_EQ(recordOnDisk(dir.file("T.DBF"), t, 1), changed);
    EXPECT_EQ(recordOnDisk(dir.file("T.DBF"), t, 2), t.records[1]) << "the next record is intact";
}

// Record 7 fills bytes 187 to 201 (97 + 6 * 15 is its start), inside the first page. The second
// field comes from the buffer that the first one loaded, hence one look-up for both.
TEST_F(RecordBuffer, ARecordInsideOnePageCostsOneCacheLookUp) {
    AREA* a = open(dir, image::numbered(20));
    ASSERT_EQ(go(a, 7), 0);
    probe::start();
    EXPECT_EQ(zt::getString(a, 0), "R7        ");
    EXPECT_EQ(zt::getNumber(a, 1), 7.0);
    const probe::Calls calls = probe::stop();
    EXPECT_EQ(calls.pageReads, (std::vector<uint64_t>{0}));
    EXPECT_EQ(calls.total(), 1u);
    zt::closeArea(a);
}

TEST_F(RecordBuffer, GoHotRefusesWithoutTheLockBeforeReadOnly) {
    struct Case {
        bool shared, readOnly, fileLock, recordLock;
        uint32_t sub, gen;
    };
    // A row gives the open mode, the locks held and the codes go-hot must report, with 0, 0 for
    // success. An exclusive table needs no lock.
    const Case cases[] = {
        {true, true, false, false, 1122, 38},   // the lock test comes first
        {true, false, false, false, 1122, 38},  //
        {true, false, false, true, 0, 0},       // its record lock
        {true, false, true, false, 0, 0},       // the file lock, no record locks
        {false, true, false, false, 1125, 39},  // read-only exclusive
        {false, false, false, false, 0, 0},     //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shared << c.readOnly << c.fileLock << c.recordLock);
        AREA* a = open(dir, image::numbered(3), c.shared, c.readOnly);
        ASSERT_EQ(go(a, 2), 0);
        if (c.fileLock) {
            ASSERT_TRUE(lockFile(a));
        }
        if (c.recordLock) {
            ASSERT_TRUE(lockRecord(a, 2));
        }
        loaded(a);
        // Without this, codes left by an earlier step could pass for those of go-hot, and the
        // successful cases expect 0, 0.
        zrtClearError(a);
        const int32_t result = goHot(a);
        EXPECT_EQ(lastCodes(a), std::make_pair(c.sub, c.gen));
        if (c.sub) {
            EXPECT_NE(result, 0);
            EXPECT_EQ(dbf(a)->fHotBuffer, 0u);
            EXPECT_EQ(zrtLastError(a)->uiFlags5, 0u);
            EXPECT_EQ(zrtLastError(a)->uiFlags6, 0u);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(dbf(a)->fHotBuffer, 1u);
            // No bytes were changed, so the mark is taken off by hand and the close has no record
            // to write back.
            dbf(a)->fHotBuffer = 0;
        }
        zt::closeArea(a);
    }
}

TEST_F(RecordBuffer, GoColdWithoutChangesWritesNothing) {
    AREA* a = open(dir, image::numbered(3));
    ASSERT_EQ(go(a, 2), 0);
    loaded(a);
    // Cleared so that a needless header update would show as 1 below.
    dbf(a)->fUpdateHeader = 0;
    probe::start();
    EXPECT_EQ(goCold(a), 0);
    EXPECT_EQ(probe::stop().total(), 0u);
    EXPECT_EQ(dbf(a)->fUpdateHeader, 0u);
    zt::closeArea(a);
}

TEST_F(RecordBuffer, OnlyAnAsteriskMarksARecordDeleted) {
    image::Table t = image::numbered(3);
    t.records[0][0] = '*';
    t.records[2][0] = 'X';
    AREA* a = open(dir, t);
    // Record 3 begins with X, neither a space nor an asterisk, and counts as not deleted.
    const uint32_t expected[] = {1, 0, 0};
    for (int32_t n = 1; n <= 3; ++n) {
        ASSERT_EQ(go(a, n), 0);
        EXPECT_EQ(flag(a, SLOT_DELETED), expected[n - 1]) << n;
    }
    zt::closeArea(a);
}

TEST_F(RecordBuffer, OemTextIsWrittenInOemAndReadBackAsAnsi) {
    // These settings outlast the test, so the old values are kept and put back at the end.
    const uint32_t newAnsi = zrtSettingSet(ZRT_SET_NEWANSI, 0);
    const uint32_t dos = zrtSettingSet(ZRT_SET_DOSCP, 437);
    const uint32_t win = zrtSettingSet(ZRT_SET_WINCP, 1252);
    AREA* a = zt::createTable(dir.file("OEM.DBF"), {{"NAME", 'C', 10}});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dbf(a)->fAnsi, 0u);
    ASSERT_EQ(call<DBFM_LONG>(a, SLOT_APPEND, 1), 0);
    const std::string ansi = "M\xFCller";  // u-umlaut in 1252
    ASSERT_EQ(zt::putString(a, 0, ansi), 0);
    ASSERT_EQ(goCold(a), 0);
    EXPECT_EQ(dbf(a)->fValidBuffer, 0u) << "the buffer holds the file's bytes now";
    // Reading the field loads the record again and turns 0x81 back into 0xFC.
    EXPECT_EQ(zt::getString(a, 0), ansi + "    ");
    zt::closeArea(a);

    const std::vector<uint8_t> file = zt::readFile(dir.file("OEM.DBF"));
    const std::string oem = "M\x81ller    ";  // the same letter in 437
    // The header takes 32 + 32 + 2 = 66 bytes and the deletion byte one more, so the name is bytes
    // 67 to 76.
    const std::string onDisk(file.begin() + 32 + 32 + 2 + 1, file.begin() + 32 + 32 + 2 + 11);
    EXPECT_EQ(onDisk, oem);
    zrtSettingSet(ZRT_SET_NEWANSI, newAnsi);
    zrtSettingSet(ZRT_SET_DOSCP, dos);
    zrtSettingSet(ZRT_SET_WINCP, win);
}

TEST_F(RecordBuffer, ASharedShortReadFailsAndLeavesTheBufferStale) {
    const image::Table t = image::numbered(3);
    AREA* a = open(dir, t, /*shared=*/true);
    ASSERT_EQ(go(a, 3), 0);
    // Another program cuts the file inside the last record.
    ASSERT_EQ(truncate(dir.file("T.DBF").c_str(), off_t(t.bytes().size() - 8)), 0);
    // Of 143 bytes 135 remain. Record 3 starts at 127, so 8 of its 15 bytes are still there: a
    // short read, not an empty one.
    uint8_t* bytes = nullptr;
    EXPECT_NE(call<DBFM_GETREC>(a, SLOT_GETREC, &bytes), 0);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(lastCodes(a), std::make_pair(1110u, 23u));
    EXPECT_EQ(dbf(a)->fValidBuffer, 0u);
    // Record 2 ends at byte 126, before the cut, so the failure must not keep it from loading.
    ASSERT_EQ(go(a, 2), 0);
    EXPECT_EQ(loaded(a), t.records[1]);
    zt::closeArea(a);
}

}  // namespace
