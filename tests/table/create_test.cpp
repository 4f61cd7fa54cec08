// Creating tables: the header, the descriptors, the tail bytes and the language byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "table_image.h"

namespace {

using zt::FieldSpec;

// Low byte first: 0x82, 0x00 gives 130. The caller makes sure that at + 1 lies inside the vector.
uint32_t le16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}

// The size adds up as 32 header bytes, 3 descriptors of 32, the 0x0D terminator and a 0x00, which
// is the header length of 130, and then the 0x1A end mark as byte 131.
TEST(Create, ThreeFieldsMakeA131ByteFile) {
    zt::TempDir dir;
    std::string path = dir.file("THREE.DBF");
    AREA* lpa = zt::createTable(path, {{"NAME", 'C', 10}, {"QTY", 'N', 5, 0}, {"OK", 'L'}});
    ASSERT_NE(lpa, nullptr);
    EXPECT_EQ(zt::dbf(lpa)->uiHeaderLen, 130u);
    EXPECT_EQ(zt::dbf(lpa)->fFileLocked, 0u);
    EXPECT_EQ(zt::dbf(lpa)->uiOpenMode, uint32_t(DBF_O_CREATE));
    zt::closeArea(lpa);

    std::vector<uint8_t> b = zt::readFile(path);
    ASSERT_EQ(b.size(), 131u);
    EXPECT_EQ(b[0], 0x03);
    EXPECT_EQ(le16(b, 8), 130u);
    // The leading 1 is the deletion flag in front of the fields. OK was given no length, yet it
    // counts as 1 byte.
    EXPECT_EQ(le16(b, 10), 1u + 10 + 5 + 1);
    EXPECT_EQ(b[128], 0x0D);
    EXPECT_EQ(b[129], 0x00);
    EXPECT_EQ(b[130], 0x1A);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[32]), 4), "NAME");
    // Each descriptor takes 32 bytes from offset 32 on, with the name at its start and the type
    // letter at byte 11.
    EXPECT_EQ(b[32 + 11], 'C');
    EXPECT_EQ(b[64 + 11], 'N');
    EXPECT_EQ(b[96 + 11], 'L');
}

TEST(Create, MemoTableOffsetsAndVersion) {
    zt::TempDir dir;
    std::string path = dir.file("MEMO.DBF");
    AREA* lpa = zt::createTable(
        path, {{"C", 'C', 10}, {"N", 'N', 5, 2}, {"D", 'D'}, {"L", 'L'}, {"M", 'M'}});
    ASSERT_NE(lpa, nullptr);
    DBFAREA* a = zt::dbf(lpa);
    // Offset 0 is the deletion flag, so C starts at 1, N at 1 + 10 = 11, D at 16, L at 16 + 8 = 24
    // and M at 25. M takes 10 bytes, which makes the record 35 long. The header is 32 + 5 * 32 + 2
    // = 194.
    const uint32_t offsets[] = {1, 11, 16, 24, 25};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(a->lpulFieldOffset[i], offsets[i]) << i;
    EXPECT_EQ(a->uiRecordLen, 35u);
    EXPECT_EQ(a->uiHeaderLen, 194u);
    EXPECT_EQ(a->dbHeader[0], 0x83);
    EXPECT_EQ(a->fMemo, 1u);
    zt::closeArea(lpa);
    EXPECT_TRUE(std::filesystem::exists(dir.file("MEMO.DBT")));
    std::vector<uint8_t> b = zt::readFile(path);
    EXPECT_EQ(b[0], 0x83);
    EXPECT_EQ(b.size(), 195u);
    EXPECT_EQ(b[32 + 64 + 16], 8);  // D is 8 wide whatever the host said
}

TEST(Create, WideCharacterFieldUsesTwoLengthBytes) {
    zt::TempDir dir;
    std::string path = dir.file("WIDE.DBF");
    AREA* lpa = zt::createTable(path, {{"LONG", 'C', 300}, {"N", 'N', 3}});
    ASSERT_NE(lpa, nullptr);
    EXPECT_EQ(zt::dbf(lpa)->lpulFieldOffset[1], 301u);
    EXPECT_EQ(zt::dbf(lpa)->uiRecordLen, 304u);
    zt::closeArea(lpa);
    std::vector<uint8_t> b = zt::readFile(path);
    // The length is split over two descriptor bytes: 300 = 1 * 256 + 44, with the low byte at 16
    // and the high byte at 17, where other types keep their decimals.
    EXPECT_EQ(b[32 + 16], 44);
    EXPECT_EQ(b[32 + 17], 1);

    lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr);
    // Reopening must join both bytes again; the low byte alone would give a length of 44 and put N
    // at offset 45.
    EXPECT_EQ(lpa->lpFields[0].uiLen, 300u);
    EXPECT_EQ(zt::dbf(lpa)->lpulFieldOffset[1], 301u);
    zt::closeArea(lpa);
}

// A field of a host type the format has no letter for is written as "U", and such a table
// cannot be opened again.
TEST(Create, UnknownHostTypeIsWrittenAsUAndNotReopened) {
    zt::TempDir dir;
    std::string path = dir.file("U.DBF");
    // The slots are called directly because zt::createTable derives the type code from the letter,
    // while this test needs a code of its own choice, 4, next to the letter '?'.
    AREA* lpa = zt::newArea();
    ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_SETFIELDEXTENT, 2u), 0);
    DBFFIELD f{zrtStrFromText("ODD"), '?', 4, 6, 0};
    DBFFIELD g{zrtStrFromText("NAME"), 'C', DBF_T_STRING, 5, 0};
    ASSERT_EQ(zt::call<DBFM_FIELD>(lpa, SLOT_ADDFIELD, &f), 0);
    ASSERT_EQ(zt::call<DBFM_FIELD>(lpa, SLOT_ADDFIELD, &g), 0);
    zrtStrRelease(f.lpName);
    zrtStrRelease(g.lpName);
    DBFOPENINFO request{};
    request.uiDriverIndex = lpa->uiDriverIndex;
    std::snprintf(request.szFileName, sizeof request.szFileName, "%s", path.c_str());
    ASSERT_EQ(zt::call<DBFM_OPEN>(lpa, SLOT_CREATE, &request), 0);
    zt::closeArea(lpa);
    std::vector<uint8_t> b = zt::readFile(path);
    EXPECT_EQ(b[32 + 11], 'U');
    EXPECT_EQ(b[32 + 16], 6);

    AREA* again = zt::newArea();
    request = DBFOPENINFO{};
    request.uiDriverIndex = again->uiDriverIndex;
    std::snprintf(request.szFileName, sizeof request.szFileName, "%s", path.c_str());
    EXPECT_NE(zt::call<DBFM_OPEN>(again, SLOT_OPEN, &request), 0);
    // The error is read from the area itself, so the area is released only after these checks.
    EXPECT_EQ(zrtLastError(again)->uiSubCode, 1120u);
    EXPECT_EQ(zrtLastError(again)->uiGenCode, 20u);
    EXPECT_EQ(zt::dbf(again)->hDbfFile, -1);  // nothing stays open after the refusal
    zrtAreaRelease(again);
}

// Fields the header bytes cannot describe are refused when they are defined.
TEST(Create, FieldsTheFormatCannotHoldAreRefused) {
    struct Case {
        uint32_t type;
        uint32_t len;
        uint32_t dec;
    } cases[] = {
        {DBF_T_NUMBER, 300, 0},   {DBF_T_NUMBER, 10, 256}, {DBF_T_STRING, 0, 0},
        {DBF_T_STRING, 70000, 0}, {DBF_T_NIL, 5, 0},
    };
    // The letter is 'N' in all the cases, so the type code in c.type tells them apart. A numeric
    // length or decimal count must fit one byte, a character length must be from 1 to 65535, and
    // NIL is no field type.
    for (const Case& c : cases) {
        AREA* lpa = zt::newArea();
        ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_SETFIELDEXTENT, 1u), 0);
        DBFFIELD f{zrtStrFromText("F"), 'N', c.type, c.len, c.dec};
        EXPECT_NE(zt::call<DBFM_FIELD>(lpa, SLOT_ADDFIELD, &f), 0) << c.type << " " << c.len;
        EXPECT_EQ(zrtLastError(lpa)->uiSubCode, 1120u);
        EXPECT_EQ(lpa->uiFieldCount, 0u);
        // A refused field leaves no trace: the record is still just the deletion flag.
        EXPECT_EQ(zt::dbf(lpa)->uiRecordLen, 1u);
        zrtStrRelease(f.lpName);
        zrtAreaRelease(lpa);
    }
}

TEST(Create, MoreFieldsThanAnnouncedAreRefused) {
    AREA* lpa = zt::newArea();
    ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_SETFIELDEXTENT, 1u), 0);
    DBFFIELD f{zrtStrFromText("A"), 'C', DBF_T_STRING, 3, 0};
    EXPECT_EQ(zt::call<DBFM_FIELD>(lpa, SLOT_ADDFIELD, &f), 0);
    // The extent was set to 1, so the second add has no room, although the same field was accepted
    // just before.
    EXPECT_NE(zt::call<DBFM_FIELD>(lpa, SLOT_ADDFIELD, &f), 0);
    EXPECT_EQ(zrtLastError(lpa)->uiSubCode, 1120u);
    // 1 for the deletion flag and 3 for the one accepted field; the refused one added nothing.
    EXPECT_EQ(zt::dbf(lpa)->uiRecordLen, 4u);
    zrtStrRelease(f.lpName);
    zrtAreaRelease(lpa);
}

// The language byte comes from the host's settings for new tables.
TEST(Create, LanguageByteFollowsTheSettings) {
    struct Case {
        uint32_t ansi, windows, dos;
        uint8_t byte;
        bool reopenedAnsi;
    } cases[] = {
        {1, 1252, 437, 3, true},  {1, 1251, 437, 201, true}, {0, 1252, 866, 101, false},
        {0, 1252, 437, 1, false}, {1, 1257, 437, 0, false},  {0, 1252, 10029, 151, false},
    };
    zt::TempDir dir;
    // With ansi 1 the Windows code page picks the byte, so 1252 gives 3; with 0 the DOS page does,
    // so 437 gives 1. Windows page 1257 gives byte 0, and that table reopens as not ANSI although
    // it was created with ansi 1.
    for (const Case& c : cases) {
        uint32_t oldAnsi = zrtSettingSet(ZRT_SET_NEWANSI, c.ansi);
        uint32_t oldWin = zrtSettingSet(ZRT_SET_WINCP, c.windows);
        uint32_t oldDos = zrtSettingSet(ZRT_SET_DOSCP, c.dos);
        std::string path = dir.file("LANG.DBF");
        // Every case uses the same name, and a create refuses a file that exists.
        std::remove(path.c_str());
        AREA* lpa = zt::createTable(path, {{"A", 'C', 2}});
        // The old settings go back before the assertion, since a failed ASSERT leaves the test at
        // once and would carry this case's settings into later tests.
        zrtSettingSet(ZRT_SET_NEWANSI, oldAnsi);
        zrtSettingSet(ZRT_SET_WINCP, oldWin);
        zrtSettingSet(ZRT_SET_DOSCP, oldDos);
        ASSERT_NE(lpa, nullptr);
        zt::closeArea(lpa);
        EXPECT_EQ(zt::readFile(path)[29], c.byte) << c.windows << "/" << c.dos;
        lpa = zt::openTable(path);
        ASSERT_NE(lpa, nullptr);
        EXPECT_EQ(zt::dbf(lpa)->fAnsi, c.reopenedAnsi ? 1u : 0u) << int(c.byte);
        zt::closeArea(lpa);
    }
}

TEST(Create, FieldNameFailureMakesNoFile) {
    zt::TempDir dir;
    std::string path = dir.file("NONAME.DBF");
    // The host refuses an empty name when the descriptors are made.
    EXPECT_EQ(zt::createTable(path, {{"A", 'C', 2}, {"", 'C', 2}}), nullptr);
    // The first field is valid, so the create gets as far as the second descriptor; even then no
    // partly written file may remain.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A create never replaces a file of the table's names, nor writes through a symbolic link:
// it fails (EEXIST) and leaves the file, the link's target and the folder as they were.
TEST(Create, RefusesAnExistingFileOrLinkOfItsNames) {
    struct Case {
        const char* name;
        bool link;
    } cases[] = {{"T.DBF", false}, {"T.DBT", false}, {"T.DFL", false},
                 {"T.DBF", true},  {"T.DBT", true},  {"T.DFL", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.link ? " link" : ""));
        zt::TempDir dir;
        const std::vector<uint8_t> precious = {'k', 'e', 'e', 'p'};
        zt::writeFile(dir.file("victim.txt"), precious);
        if (c.link) {
            std::filesystem::create_symlink(dir.file("victim.txt"), dir.file(c.name));
        } else {
            // The file is moved, not copied, so without a link the folder holds one entry fewer.
            std::filesystem::rename(dir.file("victim.txt"), dir.file(c.name));
        }
        // Also a link to a file that is not there yet: it must not come to be.
        std::filesystem::create_symlink(dir.file("absent.txt"), dir.file("U.DBT"));
        std::filesystem::create_symlink(dir.file("absent.txt"), dir.file("V.DFL"));

        // T meets the file or link of this case, while U and V meet the dangling links U.DBT and
        // V.DFL. For those two the .DBF name is free, so the create must also leave no table file
        // behind when a companion name is taken.
        for (const char* table : {"T.DBF", "U.DBF", "V.DBF"}) {
            EXPECT_EQ(
                zt::createTable(dir.file(table), {{"NAME", 'C', 5}, {"NOTE", 'M'}, {"PIC", 'O'}}),
                nullptr);
            // createTable has already released its area, so the error is asked for with a null
            // area.
            EXPECT_EQ(zrtLastError(nullptr)->uiOsCode, uint32_t(EEXIST));
        }
        EXPECT_EQ(zt::readFile(dir.file(c.link ? "victim.txt" : c.name)), precious);
        EXPECT_FALSE(std::filesystem::exists(dir.file("absent.txt")));
        const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()),
                                           std::filesystem::directory_iterator());
        // With a link there are victim.txt, the link to it and the two dangling links, 4 entries;
        // without one, the renamed file and the two links, 3.
        EXPECT_EQ(entries, c.link ? 4 : 3);  // nothing made, nothing removed
    }
}

}  // namespace
