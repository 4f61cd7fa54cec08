// Table information, field information and the record count.
#include <gtest/gtest.h>

#include "table_image.h"

namespace {

using timg::info;
using timg::takeText;

// Checks the answers that a work area gives by number code through SLOT_INFO and SLOT_FIELDINFO,
// and the count from SLOT_RECCOUNT. Each test puts a small table in a temporary directory, opens
// it, and compares the answers with numbers known from the layout, from the area's members or from
// the file. The value handed to info is argument and answer at once, so logical and integer build
// the arguments for the codes that take one. Some codes also change the area, so the order of the
// calls matters there.
DBFVALUE logical(bool b) {
    DBFVALUE v{};
    zrtValueLogical(&v, b ? 1 : 0);
    return v;
}

// Serves as a field number for code 104, or as a marker that shows whether a call touched the
// value.
DBFVALUE integer(int32_t n) {
    DBFVALUE v{};
    zrtValueInt(&v, n);
    return v;
}

// The layout is fixed by the columns: a header of 32 * 2 + 34 = 98 bytes, then one record of 1 + 6
// + 3 = 10 bytes. The tests rely on both numbers.
timg::Image plain() {
    timg::Image t;
    t.columns = {{"NAME", 'C', 6}, {"N", 'N', 3}};
    t.records = {t.record({"first", "1"})};
    return t;
}

TEST(Info, AnswersOfAPlainTable) {
    zt::TempDir dir;
    std::string path = dir.file("SALES.DBF");
    plain().write(path);
    AREA* lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr);
    DBFAREA* a = zt::dbf(lpa);

    EXPECT_EQ(info(lpa, 1).ulValue, 1u);
    DBFVALUE v = info(lpa, 2);
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_LOGICAL));
    EXPECT_EQ(v.ulValue, 1u);  // no memo file
    // The header is 98 bytes long: the fixed 32, two descriptors of 32, and 2 more before the
    // first record.
    EXPECT_EQ(info(lpa, 3).ulValue, 32u * 2 + 34);
    // The record length counts the deletion flag as well as the fields: 1 + 6 + 3.
    EXPECT_EQ(info(lpa, 7).ulValue, 10u);
    EXPECT_EQ(info(lpa, 20).ulValue, 1u);
    EXPECT_EQ(int32_t(info(lpa, 23).ulValue), a->hDbfFile);
    v = info(lpa, 24);
    EXPECT_EQ(takeText(v), path);
    v = info(lpa, 9);
    EXPECT_EQ(takeText(v), ".DBF");
    EXPECT_EQ(info(lpa, 31).ulValue, 0u);
    v = info(lpa, 37);
    EXPECT_EQ(takeText(v), ".DBT");
    EXPECT_EQ(info(lpa, 102).ulValue, 770u);
    // No memo file: code 39 leaves the value as it was, code 104 answers a null string.
    v = info(lpa, 39, integer(77));
    EXPECT_EQ(v.ulValue, 77u);
    v = info(lpa, 104, integer(1));
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_STRING));
    EXPECT_EQ(v.ulValue, 0u);
    // Codes the driver does not answer reach the parent.
    EXPECT_EQ(info(lpa, 200).ulValue, 2u);
    DBFVALUE out{};
    // These go through the slot itself because the return code is what is tested.
    EXPECT_EQ(zt::call<DBFM_INFO>(lpa, SLOT_INFO, 103u, &out), -1);
    EXPECT_EQ(zt::call<DBFM_INFO>(lpa, SLOT_INFO, 0u, &out), -1);
    zt::closeArea(lpa);
}

TEST(Info, ExtensionInItsOwnCase) {
    zt::TempDir dir;
    plain().write(dir.file("sales.dat"));
    AREA* lpa = zt::openTable(dir.file("sales.dat"));
    ASSERT_NE(lpa, nullptr);
    DBFVALUE v = info(lpa, 9);
    EXPECT_EQ(takeText(v), ".dat");
    zt::closeArea(lpa);
}

// The header has one byte for the year. Large values count from 1900, so 126 gives 2026 and 95
// gives 1995, while small ones belong to this century, so 5 gives 2005 and not 1905.
TEST(Info, DateOfTheLastUpdate) {
    struct Case {
        uint8_t y, m, d;
        int32_t year;
    } cases[] = {{24, 6, 30, 2024}, {126, 12, 22, 2026}, {95, 7, 26, 1995}, {5, 1, 2, 2005}};
    zt::TempDir dir;
    for (const Case& c : cases) {
        std::vector<uint8_t> b = plain().bytes();
        // Bytes 1 to 3 of the header hold year, month and day.
        b[1] = c.y, b[2] = c.m, b[3] = c.d;
        zt::writeFile(dir.file("DATE.DBF"), b);
        AREA* lpa = zt::openTable(dir.file("DATE.DBF"));
        ASSERT_NE(lpa, nullptr);
        DBFVALUE v = info(lpa, 4);
        EXPECT_EQ(v.uiType, uint32_t(DBF_T_DATE));
        EXPECT_EQ(v.ulValue, zrtDateFromYMD(c.year, c.m, c.d)) << int(c.y);
        zt::closeArea(lpa);
    }
}

TEST(Info, MemoTableAnswersAndRawFieldText) {
    zt::TempDir dir;
    std::string path = dir.file("NOTES.DBF");
    AREA* lpa = zt::createTable(path, {{"NAME", 'C', 8}, {"TEXT", 'M'}});
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, 0), 0);
    ASSERT_EQ(zt::putString(lpa, 0, "ab"), 0);
    // The reverse of the plain table's answer, since the M field brings a memo file.
    EXPECT_EQ(info(lpa, 2).ulValue, 0u);
    EXPECT_EQ(info(lpa, 39).ulValue, 512u);
    DBFVALUE v = info(lpa, 104, integer(1));
    EXPECT_EQ(takeText(v), "ab      ");  // as stored, trailing spaces included
    // An argument that is no number names no field, so the answer is a null string, as for a
    // number out of range.
    v = info(lpa, 104, DBFVALUE{0, DBF_T_STRING, 0, 0});
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_STRING));
    EXPECT_EQ(v.ulValue, 0u);
    v = info(lpa, 104, integer(3));  // no such field
    EXPECT_EQ(v.ulValue, 0u);
    zt::closeArea(lpa);
}

TEST(Info, ValidBufferAndSharing) {
    zt::TempDir dir;
    std::string path = dir.file("SWITCH.DBF");
    plain().write(path);
    AREA* lpa = zt::openTable(path, true);
    ASSERT_NE(lpa, nullptr);
    DBFAREA* a = zt::dbf(lpa);
    ASSERT_EQ(timg::go(lpa, 1), 0);
    EXPECT_EQ(timg::text(lpa, 0), "first");
    // Passing false drops the buffered record. Without that, the text read below would still be
    // "first", because the area does not notice a change made directly in the file.
    EXPECT_EQ(info(lpa, 32, logical(false)).ulValue, 0u);
    EXPECT_EQ(a->fValidBuffer, 0u);
    // The record is read from the file again.
    std::vector<uint8_t> b = zt::readFile(path);
    // The text starts at 98 + 1: after the header and the deletion flag. "again" is as long as
    // "first", so nothing else moves.
    std::copy_n("again", 5, b.begin() + 32 * 2 + 34 + 1);
    zt::writeFile(path, b);
    EXPECT_EQ(timg::text(lpa, 0), "again");

    EXPECT_EQ(info(lpa, 36).ulValue, 1u);
    // Passing false also makes the area read-only, so making the record hot fails with 1125 until
    // true is passed.
    EXPECT_EQ(info(lpa, 36, logical(false)).ulValue, 0u);
    EXPECT_EQ(a->fReadOnly, 1u);
    EXPECT_NE(zt::call<DBFM_AREA>(lpa, SLOT_GOHOT), 0);
    EXPECT_EQ(zrtLastError(lpa)->uiSubCode, 1125u);
    EXPECT_EQ(info(lpa, 36, logical(true)).ulValue, 1u);
    EXPECT_EQ(a->fReadOnly, 0u);  // opened for writing
    zt::closeArea(lpa);

    lpa = zt::openTable(path, false, true);
    ASSERT_NE(lpa, nullptr);
    // True gives back only the access the file was opened with: the answer is 1, yet the area
    // stays read-only.
    EXPECT_EQ(info(lpa, 36, logical(true)).ulValue, 1u);
    EXPECT_EQ(zt::dbf(lpa)->fReadOnly, 1u);  // opened for reading only
    zt::closeArea(lpa);
}

TEST(FieldInfo, OtherCodesReachTheParent) {
    zt::TempDir dir;
    plain().write(dir.file("FI.DBF"));
    AREA* lpa = zt::openTable(dir.file("FI.DBF"));
    ASSERT_NE(lpa, nullptr);
    DBFVALUE v{};
    // This slot counts fields from 0, so 1 is N with its length of 3, whereas code 104 counts from
    // 1.
    EXPECT_EQ(zt::call<DBFM_FIELDINFO>(lpa, SLOT_FIELDINFO, 1u, uint32_t(ZRT_FIELDINFO_LEN), &v),
              0);
    EXPECT_EQ(v.ulValue, 3u);
    // Code 102 on a field that holds no object is the parent's question, which it refuses.
    EXPECT_NE(zt::call<DBFM_FIELDINFO>(lpa, SLOT_FIELDINFO, 0u, 102u, &v), 0);
    zt::closeArea(lpa);
}

TEST(Reccount, SharedCountFollowsTheFile) {
    zt::TempDir dir;
    std::string path = dir.file("COUNT.DBF");
    plain().write(path);
    AREA* reader = zt::openTable(path, true);
    AREA* writer = zt::openTable(path, true);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    // The reader opened the file when it held one record, and the writer stays open while the
    // reader asks. A count remembered from opening would be 1 instead of 1 + 3 = 4.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(zt::call<DBFM_LONG>(writer, SLOT_APPEND, 0), 0);
    uint32_t count = 0;
    EXPECT_EQ(zt::call<DBFM_COUNT>(reader, SLOT_RECCOUNT, &count), 0);
    EXPECT_EQ(count, 4u);
    // Counting leaves no lock behind in the reader.
    EXPECT_EQ(zt::dbf(reader)->uiLockCount, 0u);
    zt::closeArea(writer);
    zt::closeArea(reader);
}

}  // namespace
