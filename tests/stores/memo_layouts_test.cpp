// Memo files in layouts the driver does not read: their texts are refused with a clear
// error, never read as something else, and nothing is written into them.
#include <gtest/gtest.h>

#include <string>

#include "stores/memo_table.h"
#include "support/level4_memo.h"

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
