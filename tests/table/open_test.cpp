// Opening tables: header lengths, descriptors, type letters, language bytes, and headers
// that give no usable layout.
#include <gtest/gtest.h>

#include "table_image.h"

namespace {

using timg::Column;
using timg::Image;

// Builds table images in memory, sometimes damages their bytes, and opens them through the driver
// to see which layouts are accepted and how the fields are then found. Good tables are checked by
// moving to records and reading their fields; refused ones by the return code, the sub code and
// general code of the last error, and the state of the area. Several tests fill in the open
// request themselves, because a refusal or the name written back cannot be seen otherwise. This
// sample has records of 1 + 8 + 4 + 8 = 21 bytes, and later tests count on that.
Image sample() {
    Image t;
    t.columns = {{"NAME", 'C', 8}, {"QTY", 'N', 4}, {"BORN", 'D', 8}};
    t.records = {t.record({"alpha", "  12", "20240131"}), t.record({"beta", "  -3", "19991231"})};
    return t;
}

// Opens the image and checks that its fields read back as written.
void expectSampleReads(const std::string& path) {
    AREA* lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr) << path;
    EXPECT_EQ(lpa->uiFieldCount, 3u);
    EXPECT_EQ(zt::dbf(lpa)->ulRecCount, 2u);
    // The second record comes first: it is found only if both the header length and the record
    // length are right.
    ASSERT_EQ(timg::go(lpa, 2), 0);
    EXPECT_EQ(timg::text(lpa, 0), "beta");
    EXPECT_DOUBLE_EQ(zt::getNumber(lpa, 1), -3.0);
    ASSERT_EQ(timg::go(lpa, 1), 0);
    EXPECT_EQ(timg::text(lpa, 0), "alpha");
    zt::closeArea(lpa);
}

// The number of fields must not be worked out from the header length. With 40 bytes of padding
// there is room for a fourth descriptor of 32 bytes, yet the area must still report 3 fields and
// find the records at the length the header states.
TEST(Open, HeaderLengthsOtherWritersUse) {
    zt::TempDir dir;
    for (uint32_t pad : {0u, 1u, 2u, 31u, 32u, 40u}) {
        Image t = sample();
        t.padAfterTerminator = pad;
        std::string path = dir.file("PAD" + std::to_string(pad) + ".DBF");
        t.write(path);
        SCOPED_TRACE(pad);
        expectSampleReads(path);
    }
}

TEST(Open, ModesAndMembersAfterOpen) {
    zt::TempDir dir;
    std::string path = dir.file("MODES.DBF");
    sample().write(path);
    // The mode is a sum: 16 for exclusive or 64 for shared, plus 2 for writing, so shared and
    // writable gives 66. Exclusive use counts as holding the file lock from the start.
    struct Case {
        bool shared, readOnly;
        uint32_t mode;
        uint32_t fileLocked;
    } cases[] = {
        {false, false, 18, 1}, {false, true, 16, 1}, {true, false, 66, 0}, {true, true, 64, 0}};
    for (const Case& c : cases) {
        AREA* lpa = zt::openTable(path, c.shared, c.readOnly);
        ASSERT_NE(lpa, nullptr);
        DBFAREA* a = zt::dbf(lpa);
        EXPECT_EQ(a->uiOpenMode, c.mode);
        EXPECT_EQ(a->fFileLocked, c.fileLocked);
        // Locks are taken on the same handle that reads and writes the table.
        EXPECT_EQ(a->lockDesc.hLockFile, a->hDbfFile);
        EXPECT_NE(lpa->lpOrderCondInfo, nullptr);
        EXPECT_NE(a->lpRecordBuf, nullptr);
        zt::closeArea(lpa);
    }
}

TEST(Open, NameWithoutExtensionGetsTheDefault) {
    zt::TempDir dir;
    sample().write(dir.file("PLAIN.DBF"));
    AREA* lpa = zt::newArea();
    DBFOPENINFO request{};
    request.uiDriverIndex = lpa->uiDriverIndex;
    std::snprintf(request.szFileName, sizeof request.szFileName, "%s", dir.file("PLAIN").c_str());
    ASSERT_EQ(zt::call<DBFM_OPEN>(lpa, SLOT_OPEN, &request), 0);
    // The request is written to as well as read: the caller finds the full name in it after
    // opening.
    EXPECT_STREQ(request.szFileName, dir.file("PLAIN.DBF").c_str());
    EXPECT_STREQ(zrtStrText(zt::dbf(lpa)->lpFileName), dir.file("PLAIN.DBF").c_str());
    zt::closeArea(lpa);
}

TEST(Open, FixedWidthsOverrideTheDescriptor) {
    zt::TempDir dir;
    Image t;
    t.columns = {{"D", 'D', 3}, {"L", 'L', 1}, {"C", 'C', 2}};
    // Given by hand, because the descriptor of D says 3 while a date takes 8 bytes in the record.
    t.recordLen = 1 + 8 + 1 + 2;
    t.records = {" 20200229Tok"};
    std::string path = dir.file("FIXED.DBF");
    t.write(path);
    AREA* lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr);
    EXPECT_EQ(lpa->lpFields[0].uiLen, 8u);
    // The offsets are 1, 1 + 8 = 9 and 9 + 1 = 10. With the width of 3 from the descriptor, C
    // would be read at 5, in the middle of the date.
    EXPECT_EQ(zt::dbf(lpa)->lpulFieldOffset[1], 9u);
    EXPECT_EQ(zt::dbf(lpa)->lpulFieldOffset[2], 10u);
    ASSERT_EQ(timg::go(lpa, 1), 0);
    EXPECT_EQ(timg::text(lpa, 2), "ok");
    zt::closeArea(lpa);
}

TEST(Open, UnknownTypeLetterIsRefused) {
    zt::TempDir dir;
    Image t;
    t.columns = {{"ODD", 'X', 3}, {"NAME", 'C', 4}};
    t.records = {" xyzabcd"};
    std::string path = dir.file("X.DBF");
    t.write(path);

    AREA* lpa = zt::newArea();
    DBFOPENINFO request{};
    request.uiDriverIndex = lpa->uiDriverIndex;
    std::snprintf(request.szFileName, sizeof request.szFileName, "%s", path.c_str());
    EXPECT_EQ(zt::call<DBFM_OPEN>(lpa, SLOT_OPEN, &request), 1);  // the handler's answer
    EXPECT_EQ(zrtLastError(lpa)->uiSubCode, 1120u);
    EXPECT_EQ(zrtLastError(lpa)->uiGenCode, 20u);
    EXPECT_STREQ(zrtLastError(lpa)->lpszFile, path.c_str());

    // When the refusal is answered with 0 the field is left out and the fields after it are
    // read at their own places.
    int reports = 0;
    zrtSetErrorHandler(lpa, timg::answerZero, &reports);
    // The same area and request are used again after the refusal, which also shows that a failed
    // open leaves the area fit for another.
    request.uiDriverIndex = lpa->uiDriverIndex;
    std::snprintf(request.szFileName, sizeof request.szFileName, "%s", path.c_str());
    ASSERT_EQ(zt::call<DBFM_OPEN>(lpa, SLOT_OPEN, &request), 0);
    EXPECT_EQ(reports, 1);
    ASSERT_EQ(lpa->uiFieldCount, 1u);
    // The field left out still takes its room: the deletion flag and the 3 bytes of ODD come
    // before NAME, so it starts at 4 although it is now the first field.
    EXPECT_EQ(zt::dbf(lpa)->lpulFieldOffset[0], 4u);
    ASSERT_EQ(timg::go(lpa, 1), 0);
    EXPECT_EQ(timg::text(lpa, 0), "abcd");
    zt::closeArea(lpa);
}

// Eleven letters fill the name part of the descriptor completely, so reading has to stop at its
// width and not wait for a zero byte.
TEST(Open, NameOfElevenBytesWithoutTerminator) {
    zt::TempDir dir;
    Image t;
    t.columns = {{"ABCDEFGHIJK", 'C', 2}};
    t.records = {" hi"};
    std::string path = dir.file("NAME11.DBF");
    t.write(path);
    AREA* lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr);
    EXPECT_STREQ(zrtStrText(lpa->lpFields[0].lpName), "ABCDEFGHIJK");
    zt::closeArea(lpa);
}

// A record longer than its fields keeps its extra bytes; records are found by the header's
// record length.
TEST(Open, LongerRecordThanTheFieldsNeed) {
    zt::TempDir dir;
    Image t;
    t.columns = {{"A", 'C', 3}};
    // The fields need only 1 + 3 = 4 bytes. A driver that stepped by 4 would look for the second
    // record inside the filler of the first.
    t.recordLen = 6;
    t.records = {" one..", " two.."};
    std::string path = dir.file("LONGREC.DBF");
    t.write(path);
    AREA* lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr);
    EXPECT_EQ(zt::dbf(lpa)->uiRecordLen, 6u);
    ASSERT_EQ(timg::go(lpa, 2), 0);
    EXPECT_EQ(timg::text(lpa, 0), "two");
    zt::closeArea(lpa);
}

// One way to damage a good table, with the error it must lead to. The change is made on the
// finished bytes, so the rest of the header stays consistent.
struct Hostile {
    const char* what;
    void (*change)(Image&, std::vector<uint8_t>&);
    uint32_t subCode;
    uint32_t genCode;
    const char* words;  // in the error text, or null
};

// Bytes 8 and 9 hold the header length and 10 and 11 the record length, low byte first, so 0x40 in
// byte 9 means at least 16384 bytes. The second descriptor starts at 64 and has its field length
// at 16 within it. A record length of 5 cannot hold the 21 bytes that the sample's fields need.
const Hostile kHostile[] = {
    {"header length below 32", [](Image&, std::vector<uint8_t>& b) { b[8] = 20, b[9] = 0; }, 1113,
     32, nullptr},
    {"record length 0", [](Image&, std::vector<uint8_t>& b) { b[10] = 0, b[11] = 0; }, 1113, 32,
     nullptr},
    {"header beyond the file", [](Image&, std::vector<uint8_t>& b) { b[9] = 0x40; }, 1113, 32,
     nullptr},
    {"field length 0", [](Image&, std::vector<uint8_t>& b) { b[64 + 16] = 0; }, 1112, 32,
     "length 0"},
    {"fields overrun the record", [](Image&, std::vector<uint8_t>& b) { b[10] = 5; }, 1112, 32,
     "overrun"},
    {"level 7 table", [](Image&, std::vector<uint8_t>& b) { b[0] = 0x04; }, 1113, 32, "level 7"},
    {"level 7 table with memo", [](Image&, std::vector<uint8_t>& b) { b[0] = 0x8C; }, 1113, 32,
     "level 7"},
    {"file shorter than the header", [](Image&, std::vector<uint8_t>& b) { b.resize(20); }, 1113,
     32, nullptr},
};

TEST(Open, HostileHeadersAreRefusedCleanly) {
    zt::TempDir dir;
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.what);
        Image t = sample();
        std::vector<uint8_t> b = t.bytes();
        h.change(t, b);
        std::string path = dir.file("HOSTILE.DBF");
        zt::writeFile(path, b);
        // The first pass leaves the standard error handling in place; the second answers each
        // report with 0, which for an unknown type letter would let the open go on.
        for (bool goOn : {false, true}) {
            AREA* lpa = zt::newArea();
            int reports = 0;
            if (goOn) zrtSetErrorHandler(lpa, timg::answerZero, &reports);
            DBFOPENINFO request{};
            request.uiDriverIndex = lpa->uiDriverIndex;
            std::snprintf(request.szFileName, sizeof request.szFileName, "%s", path.c_str());
            // Even an error method that answers 0 does not make such a table open.
            EXPECT_NE(zt::call<DBFM_OPEN>(lpa, SLOT_OPEN, &request), 0);
            EXPECT_EQ(zrtLastError(lpa)->uiSubCode, h.subCode);
            EXPECT_EQ(zrtLastError(lpa)->uiGenCode, h.genCode);
            if (h.words != nullptr) {
                EXPECT_NE(std::string(zrtLastErrorText(lpa)).find(h.words), std::string::npos)
                    << zrtLastErrorText(lpa);
            }
            // A refused open must leave no file handle and no record buffer behind.
            EXPECT_EQ(zt::dbf(lpa)->hDbfFile, -1);
            EXPECT_EQ(zt::dbf(lpa)->lpRecordBuf, nullptr);
            zrtAreaRelease(lpa);
        }
        EXPECT_EQ(zt::readFile(path), b);  // the file is left as it was
    }
}

TEST(Open, MissingFileFailsEvenWhenTheErrorIsAnsweredZero) {
    zt::TempDir dir;
    AREA* lpa = zt::newArea();
    zrtSetErrorHandler(lpa, timg::answerZero, nullptr);
    DBFOPENINFO request{};
    request.uiDriverIndex = lpa->uiDriverIndex;
    std::snprintf(request.szFileName, sizeof request.szFileName, "%s",
                  dir.file("NONE.DBF").c_str());
    // The result is -1 and not the handler's 0, so a caller cannot take the area for an open one.
    EXPECT_EQ(zt::call<DBFM_OPEN>(lpa, SLOT_OPEN, &request), -1);
    EXPECT_EQ(zrtLastError(lpa)->uiSubCode, 1101u);
    EXPECT_EQ(zrtLastError(lpa)->uiGenCode, 21u);
    EXPECT_EQ(zt::dbf(lpa)->hDbfFile, -1);
    zrtAreaRelease(lpa);
}

// A file cut short holds fewer records than its header says: only whole records count.
TEST(Open, CountBeyondTheFileIsLowered) {
    zt::TempDir dir;
    for (bool shared : {false, true}) {
        Image t = sample();
        // The header claims 7 records, but after the cut 21 + 18 = 39 bytes of data remain, which
        // is one whole record and part of another.
        t.count = 7;
        std::vector<uint8_t> b = t.bytes();
        b.pop_back();            // no end-of-file byte
        b.resize(b.size() - 3);  // the second record cut
        std::string path = dir.file("CUT.DBF");
        zt::writeFile(path, b);
        // The counter runs on across opens, so only its growth is compared: each open that lowers
        // the count adds one.
        uint32_t asserts = zrtAssertCount();
        AREA* lpa = zt::openTable(path, shared);
        ASSERT_NE(lpa, nullptr);
        EXPECT_EQ(zt::dbf(lpa)->ulRecCount, 1u);
        EXPECT_EQ(zrtAssertCount(), asserts + 1);
        zt::closeArea(lpa);
        EXPECT_EQ(zt::readFile(path), b);  // nothing was changed, nothing written
    }
}

TEST(Open, LanguageByteDecidesTextKindAndLockBase) {
    // A code page of 0 is the answer for bytes the driver knows no page for, such as 5. Having a
    // page does not make a table ANSI: byte 2 gives 850 and is still treated as OEM.
    struct Case {
        uint8_t byte;
        bool ansi;
        uint32_t codePage;
    } cases[] = {{3, true, 1252},   {200, true, 1250},  {201, true, 1251}, {202, true, 1254},
                 {203, true, 1253}, {0, false, 0},      {1, false, 437},   {2, false, 850},
                 {100, false, 852}, {101, false, 866},  {5, false, 0},     {0x57, false, 0},
                 {4, false, 10000}, {151, false, 10029}};
    zt::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.byte));
        Image t = sample();
        t.language = c.byte;
        std::string path = dir.file("LANG.DBF");
        t.write(path);
        AREA* lpa = zt::openTable(path);
        ASSERT_NE(lpa, nullptr);
        DBFAREA* a = zt::dbf(lpa);
        // The text kind also picks where locks start, so programs that share a table must agree on
        // it or they would not see each other's locks.
        uint32_t base = c.ansi ? 0x80000000u : 1000000000u;
        EXPECT_EQ(a->fAnsi, c.ansi ? 1u : 0u);
        EXPECT_EQ(a->lockDesc.ulLockBase, base);
        EXPECT_EQ(a->lockDesc.ulLockBaseLess1, base - 1);
        // Compared in 32 bits, because 0x80000000 has the top bit set and could come back
        // sign-extended in the wider value.
        EXPECT_EQ(uint32_t(timg::info(lpa, 35).ulValue), base);
        EXPECT_EQ(timg::info(lpa, 25).ulValue, c.ansi ? 1u : 0u);
        EXPECT_EQ(timg::info(lpa, 41).ulValue, c.codePage);
        zt::closeArea(lpa);
    }
}

}  // namespace
