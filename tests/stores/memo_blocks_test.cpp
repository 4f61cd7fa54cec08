// The memo file's bytes after each kind of write: where texts start, their terminators, the
// filler, the next free block, and reuse of a text's own blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "stores/memo_table.h"

namespace {

using memo::kMore;
using memo::kNotes;
using memo::MemoTable;

TEST_F(MemoTable, ANewFileIsOneHeaderBlock) {
    const std::vector<uint8_t> bytes = dbt();
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(memo::nextFree(bytes), 1u);
    for (size_t i = 4; i < 512; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(MemoTable, TheFirstMemoStartsInBlockTwoAfterFiller) {
    const std::string text(100, 'm');
    ASSERT_EQ(zt::putString(lpa_, kNotes, text), 0);
    EXPECT_EQ(memo::raw(lpa_, kNotes), "         2");
    const std::vector<uint8_t> bytes = dbt();
    // Block 2 starts at byte 1024, so 100 bytes of text and two terminators end at 1126. The last
    // block is not padded to 512 bytes.
    ASSERT_EQ(bytes.size(), 1126u) << "the text is followed by 0x1A 0x1A";
    EXPECT_EQ(memo::nextFree(bytes), 3u);
    for (size_t i = 512; i < 1024; ++i) ASSERT_EQ(bytes[i], 0x1A) << "filler at " << i;
    EXPECT_EQ(std::string(bytes.begin() + 1024, bytes.begin() + 1124), text);
    EXPECT_EQ(bytes[1124], 0x1A);
    EXPECT_EQ(bytes[1125], 0x1A);
    EXPECT_EQ(zt::getString(lpa_, kNotes), text);
    EXPECT_EQ(memo::varLen(lpa_, kNotes), 100u);
}

// The numbers below fit start + (length + 1) / 512 + 1 in whole division, one terminator counted
// even where two are written: 511 bytes at block 2 give 2 + 1 + 1 = 4, and 510 bytes at block 5
// give 5 + 0 + 1 = 6.
TEST_F(MemoTable, BlockNumbersAreThoseOfASingleTerminator) {
    // A text of 511 bytes fills its block with its terminator: the next starts two on.
    ASSERT_EQ(zt::putString(lpa_, kNotes, std::string(511, 'a')), 0);
    EXPECT_EQ(memo::block(lpa_, kNotes), 2u);
    EXPECT_EQ(memo::nextFree(dbt()), 4u);
    ASSERT_EQ(zt::putString(lpa_, kMore, "next"), 0);
    EXPECT_EQ(memo::block(lpa_, kMore), 4u);

    // A text of 510 bytes and its terminator end on the block's last byte: the pair's second
    // 0x1A takes the place of filler, and the next memo starts in the very next block.
    append();
    // This goes into the record just appended, whose field names no text yet. In the first record
    // 510 bytes would fit over the old text in block 2, and no new block would be taken.
    ASSERT_EQ(zt::putString(lpa_, kNotes, std::string(510, 'b')), 0);
    const uint32_t first = memo::block(lpa_, kNotes);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(memo::nextFree(dbt()), first + 1);
    EXPECT_EQ(dbt().size(), 512u * (first + 1)) << "0x1A 0x1A end exactly at the boundary";
    ASSERT_EQ(zt::putString(lpa_, kMore, "after"), 0);
    EXPECT_EQ(memo::block(lpa_, kMore), first + 1);
    EXPECT_EQ(zt::getString(lpa_, kNotes), std::string(510, 'b'));
    EXPECT_EQ(zt::getString(lpa_, kMore), "after");
}

// The old text of 600 bytes takes two blocks, 1024 bytes, and the cases lie around that limit:
// 1022 leaves room for both terminators, 1023 for one and 1024 for none, so that text must move to
// the end of the file.
TEST_F(MemoTable, ARewriteReusesItsBlocksWhileTheTextFits) {
    struct Case {
        size_t length;
        bool reused;
        size_t terminators;  // 0x1A bytes written after the text when reused
    } cases[] = {{1022, true, 2}, {1023, true, 1}, {1024, false, 2}, {10, true, 2}};
    for (const Case& c : cases) {
        ASSERT_EQ(zt::putString(lpa_, kNotes, std::string(600, 'o')), 0);
        const uint32_t old = memo::block(lpa_, kNotes);
        const uint32_t header = memo::nextFree(dbt());
        const std::string text(c.length, 'n');
        ASSERT_EQ(zt::putString(lpa_, kNotes, text), 0);
        const std::vector<uint8_t> bytes = dbt();
        if (c.reused) {
            EXPECT_EQ(memo::block(lpa_, kNotes), old) << c.length;
            EXPECT_EQ(memo::nextFree(bytes), header) << c.length;
            // The first byte after the text. With old = 2 and 1022 bytes it is 2046, so the
            // terminators take 2046 and 2047; with 1023 bytes it is 2047, the last byte of the two
            // blocks.
            const size_t end = 512u * old + c.length;
            EXPECT_EQ(bytes[end], 0x1A);
            if (c.terminators == 2) {
                EXPECT_EQ(bytes[end + 1], 0x1A) << c.length;
            } else {
                // The text is the last one in the file, so a second terminator would lie past its
                // two blocks and make the file longer.
                EXPECT_EQ(bytes.size(), 512u * (old + 2)) << "not grown";
            }
        } else {
            EXPECT_GT(memo::block(lpa_, kNotes), old) << c.length;
            EXPECT_GT(memo::nextFree(bytes), header);
        }
        EXPECT_EQ(zt::getString(lpa_, kNotes), text) << c.length;
    }
}

TEST_F(MemoTable, TheEmptyStringBlanksTheFieldAndWritesNothing) {
    ASSERT_EQ(zt::putString(lpa_, kNotes, "something"), 0);
    const std::vector<uint8_t> before = dbt();
    ASSERT_EQ(zt::putString(lpa_, kNotes, ""), 0);
    EXPECT_EQ(memo::raw(lpa_, kNotes), "          ");
    // The old text stays in its block with no field naming it: clearing a field neither wipes the
    // text nor changes the next free block.
    EXPECT_EQ(dbt(), before);
    EXPECT_EQ(zt::getString(lpa_, kNotes), "");
    EXPECT_EQ(memo::varLen(lpa_, kNotes), 0u);
}

TEST_F(MemoTable, TextsInTheFileEndAtTheFirst1AOr00) {
    // The lengths are given because a 0x00 would otherwise end the string early. The literals are
    // split after \x1A because d, e and f would be read as more digits of the escape.
    struct Case {
        std::string inFile;
        std::string read;
    } cases[] = {{std::string("abc\x1A"
                              "def",
                              7),
                  "abc"},
                 {std::string("abc\0def", 7), "abc"},
                 {std::string("\x1A"
                              "xxxxxx",
                              7),
                  ""},
                 {std::string(512, 'q'), std::string(512, 'q')},
                 {std::string(513, 'r'), std::string(513, 'r')}};
    // Dashes of the same length are written first, so the driver's own terminators stand right
    // behind the copied bytes. The texts of 512 and 513 bytes hold no end mark and are ended by
    // those, beyond the first block.
    for (const Case& c : cases) {
        // Another writer's bytes, put where a text of this driver stands.
        ASSERT_EQ(zt::putString(lpa_, kNotes, std::string(c.inFile.size(), '-')), 0);
        std::vector<uint8_t> bytes = dbt();
        std::copy(c.inFile.begin(), c.inFile.end(),
                  bytes.begin() + 512 * memo::block(lpa_, kNotes));
        // The table stays open while its memo file is replaced, so the reads below must fetch the
        // text from the file again and not give back the dashes.
        zt::writeFile(memoFile_, bytes);
        EXPECT_EQ(zt::getString(lpa_, kNotes), c.read);
        EXPECT_EQ(memo::varLen(lpa_, kNotes), c.read.size());
    }
}

TEST_F(MemoTable, ATextHoldingTheBytesThatEndTextsIsRefusedWithNothingWritten) {
    ASSERT_EQ(zt::putString(lpa_, kNotes, "kept"), 0);
    const std::string field = memo::raw(lpa_, kNotes);
    const std::vector<uint8_t> before = dbt();
    struct Case {
        std::string text;
        const char* told;  // what the message names
    } cases[] = {{std::string("before\x1A"
                              "after",
                              12),
                  "0x1A at byte 7"},
                 {std::string("be\0fore", 7), "0x00 at byte 3"},
                 {std::string(600, 'x') + '\x1A', "0x1A at byte 601"},
                 {std::string("\0", 1), "0x00 at byte 1"}};
    for (const Case& c : cases) {
        EXPECT_NE(memo::putBytes(lpa_, kNotes, c.text), 0) << c.told;
        const DBFERROR* e = zrtLastError(lpa_);
        // uiSubCode 1111 also comes with a write that the system failed. uiGenCode tells the two
        // apart: 33 for a refused text, 24 for the failed write in the memo file tests.
        EXPECT_EQ(e->uiSubCode, 1111u);
        EXPECT_EQ(e->uiGenCode, 33u);
        const std::string message = zrtLastErrorText(lpa_);
        EXPECT_NE(message.find(c.told), std::string::npos) << message;
        EXPECT_NE(message.find("record 1, field NOTES"), std::string::npos) << message;
        EXPECT_NE(message.find("notes.dbt"), std::string::npos) << message;
        zrtClearError(lpa_);
        EXPECT_EQ(memo::raw(lpa_, kNotes), field);
        EXPECT_EQ(zt::getString(lpa_, kNotes), "kept");
        EXPECT_EQ(dbt(), before);
    }
}

TEST_F(MemoTable, ABlockPastTheEndReadsEmptyAndIsNotWrittenThere) {
    memo::setRaw(lpa_, kNotes, "4000000000");
    EXPECT_EQ(zt::getString(lpa_, kNotes), "");
    EXPECT_EQ(memo::varLen(lpa_, kNotes), 0u);
    memo::setRaw(lpa_, kNotes, "9999999999");
    EXPECT_EQ(zt::getString(lpa_, kNotes), "");
    // The field still holds 9999999999 here. The put must treat it as naming no text and append,
    // which gives a file of 1024 + 5 + 2 bytes.
    ASSERT_EQ(zt::putString(lpa_, kNotes, "short"), 0);
    EXPECT_EQ(memo::block(lpa_, kNotes), 2u) << "appended, not written far past the end";
    EXPECT_LT(dbt().size(), 2048u);
    EXPECT_EQ(zt::getString(lpa_, kNotes), "short");
}

TEST_F(MemoTable, BlockNumberTextsOfOtherWriters) {
    ASSERT_EQ(zt::putString(lpa_, kNotes, "found"), 0);
    // Blanks or zeros may stand before the number, and it ends at the first character that is no
    // digit.
    for (const char* text : {"         2", "0000000002", "2         ", "  2xyz    "}) {
        memo::setRaw(lpa_, kNotes, text);
        EXPECT_EQ(zt::getString(lpa_, kNotes), "found") << text;
    }
    for (const char* text : {"          ", "         0", "abc       ", "-2        "}) {
        memo::setRaw(lpa_, kNotes, text);
        EXPECT_EQ(zt::getString(lpa_, kNotes), "") << text;
    }
}

TEST_F(MemoTable, AMemoWithoutTerminatorEndsAtTheEndOfTheFile) {
    const std::string text(700, 't');
    ASSERT_EQ(zt::putString(lpa_, kNotes, text), 0);
    ASSERT_EQ(zt::call<DBFM_AREA>(lpa_, SLOT_GOCOLD), 0);
    zt::closeArea(lpa_);
    std::vector<uint8_t> bytes = zt::readFile(memoFile_);
    // Takes off both terminators: 1726 bytes become 1724, and the text's own last byte is now the
    // last of the file.
    bytes.resize(bytes.size() - 2);
    zt::writeFile(memoFile_, bytes);
    lpa_ = zt::openTable(table_);
    ASSERT_NE(lpa_, nullptr);
    EXPECT_EQ(zt::getString(lpa_, kNotes), text);
}

TEST_F(MemoTable, TextsOfSeveralMegabytesRoundTrip) {
    std::string big(5u << 20, ' ');
    // The values run from 0x20 to 0xFE, so none is 0x00 or 0x1A, which a put refuses. They repeat
    // every 223 bytes, which does not divide 512, so a neighbouring block read in place of the
    // right one would not match.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(0x20 + (i * 7919) % 0xDF);
    ASSERT_EQ(zt::putString(lpa_, kNotes, big), 0);
    ASSERT_EQ(zt::putString(lpa_, kMore, "tail"), 0);
    EXPECT_EQ(memo::varLen(lpa_, kNotes), big.size());
    reopen();
    EXPECT_EQ(zt::getString(lpa_, kNotes), big);
    EXPECT_EQ(zt::getString(lpa_, kMore), "tail");
}

}  // namespace

// A memo file that cannot be read is an error naming the record and field, never an empty
// text: the first read of a text, the length scan past the first read and the read of a long
// text each fail so.
TEST_F(MemoTable, ATextThatCannotBeReadIsAnError) {
    const std::string longer(20000, 'r');
    ASSERT_EQ(zt::putString(lpa_, memo::kNotes, longer), 0);
    reopen();
    for (uint32_t nth : {1u, 2u, 3u}) {
        SCOPED_TRACE(nth);
        ASSERT_EQ(zt::call<DBFM_ULONG>(lpa_, SLOT_GOTO, uint32_t(1)), 0);
        // Reads of the table could count towards nth as well, so the record is loaded before the
        // fault is set and the reads that follow are the memo file's.
        EXPECT_EQ(zt::getString(lpa_, memo::kName).size(), 10u);  // the record is loaded
        zrtFaultInject("read", nth, EIO);
        DBFVALUE v{};
        const int32_t result = zt::call<DBFM_FIELDVALUE>(lpa_, SLOT_GETVALUE, memo::kNotes, &v);
        zrtFaultInject("read", 0, 0);
        EXPECT_NE(result, 0);
        const DBFERROR* e = zrtLastError(lpa_);
        EXPECT_EQ(e->uiSubCode, 1110u);
        EXPECT_EQ(e->uiGenCode, 23u);
        EXPECT_EQ(e->uiOsCode, uint32_t(EIO));
        const std::string message = zrtLastErrorText(lpa_);
        EXPECT_NE(message.find("record 1, field NOTES: its memo text cannot be read"),
                  std::string::npos)
            << message;
        zrtClearError(lpa_);
        zrtValueClear(&v);
    }
    // After three failed reads the whole text still comes back: a failure leaves nothing in the
    // work area that spoils the next read.
    EXPECT_EQ(zt::getString(lpa_, memo::kNotes), longer);
}
