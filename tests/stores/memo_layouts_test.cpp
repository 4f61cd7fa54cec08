// Memo files in layouts other software writes: with other layouts off, their texts are
// refused with a clear error, never read as something else, and nothing is written into them;
// with them on, the level-4 layout is read and written as its own writers do.
#include <gtest/gtest.h>

#include <string>

#include "stores/memo_table.h"
#include "support/level4_memo.h"
#include "support/run_command.h"

namespace {

using memo::MemoTable;

enum Level4Field : uint32_t { kName, kNotes };

void expectRefused(AREA* lpa, int32_t result, const std::string& told) {
    EXPECT_NE(result, 0);
    const DBFERROR* e = zrtLastError(lpa);
    EXPECT_EQ(e->uiSubCode, 1102u);
    EXPECT_EQ(e->uiGenCode, 32u);
    const std::string message = zrtLastErrorText(lpa);
    EXPECT_NE(message.find(told), std::string::npos) << message;
    EXPECT_NE(message.find("record 1, field NOTES"), std::string::npos) << message;
    EXPECT_NE(message.find(".dbt"), std::string::npos) << message;
    zrtClearError(lpa);
}

TEST(Level4Memo, TextsAreRefusedNeverReadAsGarbage) {
    // The version byte says level 4, or only the memo file does (its block size in the header
    // and its first text, at 512 or further on).
    struct Case {
        uint32_t blockSize;
        uint8_t version;
    } cases[] = {{512, 0x8B}, {512, 0x83}, {1024, 0x83}, {2048, 0x8B}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockSize << " " << int(c.version));
        zt::TempDir dir;
        zt::writeLevel4MemoTable(dir.file("level4"), c.blockSize, c.version);
        const std::vector<uint8_t> dbt = zt::readFile(dir.file("level4.dbt"));
        AREA* lpa = zt::openTable(dir.file("level4.dbf"));
        ASSERT_NE(lpa, nullptr);
        EXPECT_EQ(zt::getString(lpa, kName), "first     ");

        DBFVALUE v{};
        expectRefused(lpa, zt::call<DBFM_FIELDVALUE>(lpa, SLOT_GETVALUE, kNotes, &v),
                      "level-4 DBT layout, which this driver does not read");
        EXPECT_EQ(v.uiType, 0u) << "no value, not even an empty text";
        uint32_t n = 0;
        expectRefused(lpa, zt::call<DBFM_VARLEN>(lpa, SLOT_GETVARLEN, kNotes, &n), "does not read");
        expectRefused(lpa, zt::putString(lpa, kNotes, "new"), "does not write");
        EXPECT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_ZAP), 1) << "zap would cut the texts away";
        zrtClearError(lpa);
        zt::closeArea(lpa);
        EXPECT_EQ(zt::readFile(dir.file("level4.dbt")), dbt);
        EXPECT_EQ(zt::readFile(dir.file("level4.dbf")).size(), 97u + 2 * 21 + 1);
    }
}

TEST(FptMemo, WithOtherLayoutsOffTheTableLooksForItsDbtAndRefusesAnFptInItsPlace) {
    zt::TempDir dir;
    for (const char* name : {"FPT.DBF", "FPT.FPT"}) {
        zt::writeFile(dir.file(name), zt::readFile(zt::fixture(std::string("memo/") + name)));
    }
    EXPECT_EQ(zt::openTable(dir.file("FPT.DBF")), nullptr);
    zt::writeFile(dir.file("FPT.DBT"), zt::readFile(dir.file("FPT.FPT")));
    const std::vector<uint8_t> fpt = zt::readFile(dir.file("FPT.DBT"));
    AREA* lpa = zt::openTable(dir.file("FPT.DBF"));
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(2)), 0);
    DBFVALUE v{};
    EXPECT_NE(zt::call<DBFM_FIELDVALUE>(lpa, SLOT_GETVALUE, kNotes, &v), 0);
    const std::string message = zrtLastErrorText(lpa);
    EXPECT_NE(message.find("record 2, field NOTES: the memo file has the FPT layout, which this "
                           "driver does not read"),
              std::string::npos)
        << message;
    zrtClearError(lpa);
    EXPECT_NE(zt::putString(lpa, kNotes, "new"), 0);
    zrtClearError(lpa);
    zt::closeArea(lpa);
    EXPECT_EQ(zt::readFile(dir.file("FPT.DBT")), fpt);
}

// Other layouts on for one test, as the C++ API and zdbf have them.
class OtherLayoutsOn : public ::testing::Test {
  protected:
    void SetUp() override { was_ = zrtSettingSet(ZRT_SET_OTHERLAYOUTS, 1); }
    void TearDown() override { zrtSettingSet(ZRT_SET_OTHERLAYOUTS, was_); }

  private:
    uint32_t was_ = 0;
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The text that block `block` of a level-4 file holds, by its block header.
std::string level4Text(const std::vector<uint8_t>& dbt, uint32_t blockSize, uint32_t block) {
    const size_t at = size_t(blockSize) * block;
    EXPECT_GE(dbt.size(), at + 8);
    if (dbt.size() < at + 8) return {};
    EXPECT_EQ(le32(dbt, at), 0x0008FFFFu) << "block " << block;
    const uint32_t length = le32(dbt, at + 4);
    EXPECT_GE(length, 8u);
    EXPECT_LE(at + length, dbt.size());
    return std::string(dbt.begin() + at + 8, dbt.begin() + at + length);
}

TEST_F(OtherLayoutsOn, Level4TextsReadAndRewrittenLongerAndShorter) {
    // The version byte says level 4, or only the memo file does.
    struct Case {
        uint32_t blockSize;
        uint8_t version;
    } cases[] = {{512, 0x8B}, {1024, 0x83}, {2048, 0x8B}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockSize << " " << int(c.version));
        zt::TempDir dir;
        zt::writeLevel4MemoTable(dir.file("level4"), c.blockSize, c.version);
        AREA* lpa = zt::openTable(dir.file("level4.dbf"));
        ASSERT_NE(lpa, nullptr);
        EXPECT_EQ(zt::getString(lpa, kNotes), zt::kLevel4Texts[0]);
        EXPECT_EQ(memo::varLen(lpa, kNotes), std::strlen(zt::kLevel4Texts[0]));

        // Shorter: in its own block. Longer than a block: past the end of the file, where
        // the header's next free block (3) says too. Any byte is kept, 0x1A and 0x00 too.
        const std::string shorter = "short";
        const std::string longer = std::string(c.blockSize, 'x') + std::string("\x1A\0end", 5);
        ASSERT_EQ(memo::putBytes(lpa, kNotes, shorter), 0);
        EXPECT_EQ(memo::block(lpa, kNotes), 1u);
        ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(2)), 0);
        EXPECT_EQ(zt::getString(lpa, kNotes), zt::kLevel4Texts[1]);
        ASSERT_EQ(memo::putBytes(lpa, kNotes, longer), 0);
        EXPECT_EQ(memo::block(lpa, kNotes), 3u);
        EXPECT_EQ(zt::getString(lpa, kNotes), longer);
        zt::closeArea(lpa);

        const std::vector<uint8_t> dbt = zt::readFile(dir.file("level4.dbt"));
        EXPECT_EQ(level4Text(dbt, c.blockSize, 1), shorter);
        EXPECT_EQ(level4Text(dbt, c.blockSize, 3), longer);
        // Record 2's first text gave its block to the free chain: the header names it, and it
        // links to the end of the file.
        const uint32_t end = 3 + (8 + longer.size() + 2 + c.blockSize - 1) / c.blockSize;
        EXPECT_EQ(memo::nextFree(dbt), 2u);
        EXPECT_EQ(le32(dbt, 2 * c.blockSize), end);
        EXPECT_EQ(le32(dbt, 2 * c.blockSize + 4), 1u);
        EXPECT_EQ(dbt[20] | dbt[21] << 8, int(c.blockSize)) << "the header keeps its block size";

        // Read back after a new open; then a third text rewrites the longer one in place.
        lpa = zt::openTable(dir.file("level4.dbf"));
        ASSERT_NE(lpa, nullptr);
        EXPECT_EQ(zt::getString(lpa, kNotes), shorter);
        ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(2)), 0);
        EXPECT_EQ(zt::getString(lpa, kNotes), longer);
        ASSERT_EQ(memo::putBytes(lpa, kNotes, "shorter again"), 0);
        EXPECT_EQ(memo::block(lpa, kNotes), 3u);
        EXPECT_EQ(zt::getString(lpa, kNotes), "shorter again");
        zt::closeArea(lpa);
    }
}

TEST_F(OtherLayoutsOn, Level4TextWithALengthPastTheFileEndsThere) {
    zt::TempDir dir;
    zt::writeLevel4MemoTable(dir.file("level4"));
    std::vector<uint8_t> dbt = zt::readFile(dir.file("level4.dbt"));
    dbt[512 + 7] = 0x7F;  // the first text's length now passes 2 GB
    zt::writeFile(dir.file("level4.dbt"), dbt);
    AREA* lpa = zt::openTable(dir.file("level4.dbf"));
    ASSERT_NE(lpa, nullptr);
    const std::string text = zt::getString(lpa, kNotes);
    EXPECT_EQ(text.size(), dbt.size() - 512 - 8);
    EXPECT_EQ(text.substr(0, std::strlen(zt::kLevel4Texts[0])), zt::kLevel4Texts[0]);
    zt::closeArea(lpa);
}

// dbfread takes the length in a block header for the text's alone, so it reads eight bytes
// past each text (of its own writers' files too): the 0x1A 0x1A after each text we write ends
// it there for such a reader.
TEST_F(OtherLayoutsOn, Level4TablesWeChangedReadByOtherSoftware) {
    zt::TempDir dir;
    zt::writeLevel4MemoTable(dir.file("level4"));
    AREA* lpa = zt::openTable(dir.file("level4.dbf"));
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(memo::putBytes(lpa, kNotes, "now shorter"), 0);
    ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(2)), 0);
    const std::string longer(700, 'y');
    ASSERT_EQ(memo::putBytes(lpa, kNotes, longer), 0);
    zt::closeArea(lpa);
    // Record 2's old block went to the free chain at the close; a new text fills it.
    lpa = zt::openTable(dir.file("level4.dbf"));
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(1)), 0);
    ASSERT_EQ(zt::putString(lpa, kName, "third"), 0);
    ASSERT_EQ(memo::putBytes(lpa, kNotes, std::string(500, 'z')), 0);
    EXPECT_EQ(memo::block(lpa, kNotes), 2u);
    zt::closeArea(lpa);

    const zt::CommandResult r = zt::runCommand(
        "/usr/bin/python3 -c 'import sys, dbfread\n"
        "for row in dbfread.DBF(sys.argv[1], char_decode_errors=\"strict\"):\n"
        "    text = row[\"NOTES\"].split(chr(26))[0]\n"
        "    print(row[\"NAME\"], len(text), text[:11])' " +
        zt::shellQuote(dir.file("level4.dbf")));
    if (r.status != 0 && r.err.find("No module named") != std::string::npos) {
        GTEST_SKIP() << "python3-dbfread is not installed";
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "first 11 now shorter\nsecond 700 yyyyyyyyyyy\nthird 500 zzzzzzzzzzz\n");
}

void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

TEST_F(OtherLayoutsOn, FreedLevel4BlocksAreReusedWhenATextFits) {
    zt::TempDir dir;
    zt::writeLevel4MemoTable(dir.file("level4"));
    AREA* lpa = zt::openTable(dir.file("level4.dbf"));
    ASSERT_NE(lpa, nullptr);
    // Record 1's text outgrows block 1 and goes to blocks 3-4: block 1 is freed, but only once
    // the record that named it is in the file: until the flush a new text goes to the end.
    ASSERT_EQ(memo::putBytes(lpa, kNotes, std::string(600, 'a')), 0);
    EXPECT_EQ(memo::block(lpa, kNotes), 3u);
    ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(1)), 0);
    ASSERT_EQ(memo::putBytes(lpa, kNotes, "before the flush"), 0);
    EXPECT_EQ(memo::block(lpa, kNotes), 5u);
    zt::closeArea(lpa);
    std::vector<uint8_t> dbt = zt::readFile(dir.file("level4.dbt"));
    EXPECT_EQ(memo::nextFree(dbt), 1u);
    EXPECT_EQ(le32(dbt, 512), 6u) << "the run links to the end of the file";
    EXPECT_EQ(le32(dbt, 516), 1u) << "one block";
    const size_t size = dbt.size();

    // After a new open a text that fits one block goes there, and the chain is empty again.
    lpa = zt::openTable(dir.file("level4.dbf"));
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(1)), 0);
    ASSERT_EQ(memo::putBytes(lpa, kNotes, "into the freed block"), 0);
    EXPECT_EQ(memo::block(lpa, kNotes), 1u);
    // Record 2's text is cleared: its block is free after the flush; a two-block text would
    // not fit it anyway.
    ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(2)), 0);
    ASSERT_EQ(memo::putBytes(lpa, kNotes, ""), 0);
    ASSERT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_FLUSH), 0);
    ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(1)), 0);
    ASSERT_EQ(memo::putBytes(lpa, kNotes, std::string(700, 'b')), 0);
    EXPECT_EQ(memo::block(lpa, kNotes), 6u);
    zt::closeArea(lpa);
    dbt = zt::readFile(dir.file("level4.dbt"));
    EXPECT_EQ(level4Text(dbt, 512, 1), "into the freed block");
    EXPECT_EQ(level4Text(dbt, 512, 3), std::string(600, 'a'));
    EXPECT_EQ(level4Text(dbt, 512, 5), "before the flush");
    EXPECT_EQ(level4Text(dbt, 512, 6), std::string(700, 'b'));
    EXPECT_EQ(memo::nextFree(dbt), 2u);
    EXPECT_EQ(le32(dbt, 1024), 8u) << "the run links to the new end of the file";
    EXPECT_GT(dbt.size(), size);
}

TEST_F(OtherLayoutsOn, AChainOtherSoftwareWroteIsUsedAsFarAsItHoldsUp) {
    // Blocks 3-4 are a free run at the end of the file; the header names `head`.
    struct Case {
        const char* what;
        uint32_t head;
        uint32_t expected;  // where a two-block text goes
    } cases[] = {
        {"a run of two blocks", 3, 3},
        {"a header that names a text", 2, 5},
        {"a header past the end of the file", 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zt::TempDir dir;
        zt::writeLevel4MemoTable(dir.file("level4"));
        std::vector<uint8_t> dbt = zt::readFile(dir.file("level4.dbt"));
        dbt.resize(5 * 512, 0);
        putLe32(dbt, 0, c.head);
        putLe32(dbt, 3 * 512, 5);
        putLe32(dbt, 3 * 512 + 4, 2);
        zt::writeFile(dir.file("level4.dbt"), dbt);
        AREA* lpa = zt::openTable(dir.file("level4.dbf"));
        ASSERT_NE(lpa, nullptr);
        ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(1)), 0);
        ASSERT_EQ(memo::putBytes(lpa, kNotes, std::string(600, 'n')), 0);
        EXPECT_EQ(memo::block(lpa, kNotes), c.expected);
        zt::closeArea(lpa);
        dbt = zt::readFile(dir.file("level4.dbt"));
        EXPECT_EQ(level4Text(dbt, 512, 1), zt::kLevel4Texts[0]);
        EXPECT_EQ(level4Text(dbt, 512, 2), zt::kLevel4Texts[1]);
        EXPECT_EQ(level4Text(dbt, 512, c.expected), std::string(600, 'n'));
        EXPECT_EQ(memo::nextFree(dbt), c.expected == 3 ? 5u : c.expected + 2);
    }
}

// In shared use the chain lives in the file, under the memo header lock: blocks one program
// freed (at its flush) are where another program's next text goes.
TEST_F(OtherLayoutsOn, FreedLevel4BlocksAreReusedAcrossSharedWorkAreas) {
    zt::TempDir dir;
    zt::writeLevel4MemoTable(dir.file("level4"));
    AREA* one = zt::openTable(dir.file("level4.dbf"), true);
    AREA* two = zt::openTable(dir.file("level4.dbf"), true);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(zt::call<DBFM_LONG>(one, SLOT_APPEND, int32_t(1)), 0);
    ASSERT_EQ(memo::putBytes(one, kNotes, "three"), 0);
    EXPECT_EQ(memo::block(one, kNotes), 3u);
    ASSERT_EQ(memo::putBytes(one, kNotes, std::string(800, 't')), 0);
    EXPECT_EQ(memo::block(one, kNotes), 4u);
    ASSERT_EQ(zt::call<DBFM_AREA>(one, SLOT_FLUSH), 0);
    EXPECT_EQ(memo::nextFree(zt::readFile(dir.file("level4.dbt"))), 3u);

    ASSERT_EQ(zt::call<DBFM_LONG>(two, SLOT_APPEND, int32_t(1)), 0);
    ASSERT_EQ(memo::putBytes(two, kNotes, "four"), 0);
    EXPECT_EQ(memo::block(two, kNotes), 3u);
    zt::closeArea(two);
    zt::closeArea(one);
    const std::vector<uint8_t> dbt = zt::readFile(dir.file("level4.dbt"));
    EXPECT_EQ(level4Text(dbt, 512, 3), "four");
    EXPECT_EQ(level4Text(dbt, 512, 4), std::string(800, 't'));
    EXPECT_EQ(memo::nextFree(dbt), 6u);
}

// Beside a 0x83 table only the first text tells the layout: once other software freed it,
// the run there and the text after it still do; the driver itself never frees that block.
TEST_F(OtherLayoutsOn, AFreedFirstTextStillTellsTheLevel4Layout) {
    zt::TempDir dir;
    zt::writeLevel4MemoTable(dir.file("level4"), 512, 0x83);
    std::vector<uint8_t> dbt = zt::readFile(dir.file("level4.dbt"));
    putLe32(dbt, 0, 1);
    putLe32(dbt, 512, 3);
    putLe32(dbt, 516, 1);
    zt::writeFile(dir.file("level4.dbt"), dbt);
    AREA* lpa = zt::openTable(dir.file("level4.dbf"));
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(memo::putBytes(lpa, kNotes, ""), 0);
    ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(2)), 0);
    EXPECT_EQ(zt::getString(lpa, kNotes), zt::kLevel4Texts[1]);
    ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(1)), 0);
    ASSERT_EQ(memo::putBytes(lpa, kNotes, "first again"), 0);
    EXPECT_EQ(memo::block(lpa, kNotes), 1u);
    // Its text moves on: block 1 is kept, not freed, so the file keeps telling its layout.
    ASSERT_EQ(memo::putBytes(lpa, kNotes, std::string(900, 'm')), 0);
    zt::closeArea(lpa);
    dbt = zt::readFile(dir.file("level4.dbt"));
    EXPECT_EQ(level4Text(dbt, 512, 1), "first again");
    EXPECT_EQ(memo::nextFree(dbt), 5u);
}

TEST_F(MemoTable, ABlockInTheLevel4FormIsNoLevel3Text) {
    ASSERT_EQ(zt::putString(lpa_, memo::kNotes, "a level-3 text"), 0);
    ASSERT_EQ(zt::putString(lpa_, memo::kMore, "one more"), 0);
    std::vector<uint8_t> bytes = dbt();
    const size_t at = 512 * memo::block(lpa_, memo::kMore);
    const uint8_t level4Start[8] = {0xFF, 0xFF, 0x08, 0x00, 16, 0, 0, 0};
    std::copy(level4Start, level4Start + 8, bytes.begin() + at);
    zt::writeFile(memoFile_, bytes);

    EXPECT_EQ(zt::getString(lpa_, memo::kNotes), "a level-3 text");
    DBFVALUE v{};
    EXPECT_NE(zt::call<DBFM_FIELDVALUE>(lpa_, SLOT_GETVALUE, memo::kMore, &v), 0);
    const std::string message = zrtLastErrorText(lpa_);
    EXPECT_NE(
        message.find("record 1, field MORE: block " +
                     std::to_string(memo::block(lpa_, memo::kMore)) + " does not start a text"),
        std::string::npos)
        << message;
    zrtClearError(lpa_);
}

}  // namespace
