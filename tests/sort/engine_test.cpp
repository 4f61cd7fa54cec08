// The host's sort engine on its own: order, stability, numeric and case-insensitive keys,
// runs spilled to temporary files and merged, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "engine_harness.h"
#include "support/test_host.h"

namespace zt::sort {
namespace {

constexpr uint32_t kLen = 31;  // flag, NAME 10, CITY 6, AMOUNT 8, SEQ 6
// CITY at 11, AMOUNT at 17 and NAME at 1, in that order of weight. The flag at 0 and SEQ at 25 are
// in no key, so records can tie, and their SEQ then shows whether the order of arrival was kept.
const std::vector<Key> kKeys = {
    {11, 6, DBF_SORT_NOCASE},
    {17, 8, DBF_SORT_NUMERIC | DBF_SORT_DESCENDING},
    {1, 10, DBF_SORT_DESCENDING},
};

// Few distinct values on purpose: 84 names (4 + 16 + 64), 3 cities once case is folded and 22
// amounts, blank included, give at most 5544 different keys. With 20000 records ties are certain,
// so stability gets tested.
std::vector<std::string> randomRecords(size_t n, uint32_t seed) {
    static const char* cities[] = {"Rome  ", "rome  ", "PARIS ", "paris ", "Oslo  ", "oslo  "};
    std::mt19937 rng(seed);
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) {
        std::string name(10, ' ');
        const size_t len = 1 + rng() % 3;
        for (size_t c = 0; c < len; ++c) name[c] = "aAbB"[rng() % 4];
        char amount[16];
        // About one amount in seven is blank; the others run from -5.00 to 5.00 in steps of 0.5.
        // Both forms fill exactly 8 characters, which the fixed offsets rely on.
        if (rng() % 7 == 0)
            std::snprintf(amount, sizeof amount, "        ");
        else
            std::snprintf(amount, sizeof amount, "%8.2f", (int(rng() % 21) - 10) * 0.5);
        char seq[8];
        // The modulo holds the number to six digits, so that the record length stays 31.
        std::snprintf(seq, sizeof seq, "%06zu", i % 1000000);
        out.push_back(std::string(rng() % 5 ? " " : "*") + name + cities[rng() % 6] + amount + seq);
    }
    return out;
}

// An independent statement of the order: texts compared byte by byte (folded to upper case
// for case-insensitive keys), numbers by value with blanks lowest.
bool referenceBefore(const std::string& a, const std::string& b) {
    for (const Key& k : kKeys) {
        int c = 0;
        const std::string x = a.substr(k.offset, k.len), y = b.substr(k.offset, k.len);
        if (k.flags & DBF_SORT_NUMERIC) {
            const bool bx = x.find_first_not_of(' ') == std::string::npos;
            const bool by = y.find_first_not_of(' ') == std::string::npos;
            const double dx = bx ? 0 : std::atof(x.c_str()), dy = by ? 0 : std::atof(y.c_str());
            // A blank against a number is settled before the values are looked at, so blank is
            // lower even than -5.00. Two blanks both count as 0 and tie.
            c = bx != by ? (bx ? -1 : 1) : (dx < dy ? -1 : dx > dy ? 1 : 0);
        } else {
            for (size_t i = 0; i < x.size() && c == 0; ++i) {
                // Unsigned, so that bytes from 0x80 up sort above ASCII and toupper gets a value
                // in its valid range.
                unsigned char p = x[i], q = y[i];
                if (k.flags & DBF_SORT_NOCASE) p = std::toupper(p), q = std::toupper(q);
                c = p < q ? -1 : p > q ? 1 : 0;
            }
        }
        // The whole result is turned round, blanks included: in a descending key they come last.
        if (k.flags & DBF_SORT_DESCENDING) c = -c;
        if (c != 0) return c < 0;
    }
    // Records equal in all keys must answer false in both directions; std::stable_sort needs that
    // to treat them as ties and leave them in their order of arrival.
    return false;
}

// The parameter is the sort memory in KiB.
class EngineOrder : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EngineOrder, MultiKeyOrderIsTheStableReferenceOrder) {
    const auto records = randomRecords(20000, 7);
    auto expected = records;
    std::stable_sort(expected.begin(), expected.end(), referenceBefore);
    const EngineRun run = runEngine(records, kLen, kKeys, GetParam());
    ASSERT_EQ(run.result, 0);
    // Whole records are compared, SEQ included, so two tied records that changed places would fail
    // here.
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.stats.ulRecords, records.size());
}

// The whole table in one batch, and a budget so small that hundreds of runs are merged.
INSTANTIATE_TEST_SUITE_P(Budgets, EngineOrder, ::testing::Values(65536u, 4u));

// Keys that share their first words over thousands of records, and repeat whole: the words
// further on decide, and equal keys keep their order of arrival.
TEST(Engine, LongSharedPrefixesOrderByTheWordsAfterThemStably) {
    std::mt19937 rng(5);
    std::vector<std::string> records;
    // The key is 15 shared characters, one of three letters and five more of three each: 21 bytes,
    // with 3 * 243 = 729 possible values. Over 24000 records that is about 33 records for each
    // key. The flag byte and the six digits bring the record to 28 bytes.
    for (size_t i = 0; i < 24000; ++i) {
        std::string key = "SAME-CITY-NAME-" + std::string(1, "CAB"[rng() % 3]);
        for (int c = 0; c < 5; ++c) key.push_back("xyz"[rng() % 3]);
        char seq[8];
        std::snprintf(seq, sizeof seq, "%06zu", i);
        records.push_back(" " + key + seq);
    }
    auto expected = records;
    std::stable_sort(
        expected.begin(), expected.end(),
        [](const std::string& a, const std::string& b) { return a.compare(1, 21, b, 1, 21) < 0; });
    const EngineRun run = runEngine(records, 28, {{1, 21, 0}});
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.output, expected);
}

TEST(Engine, SmallMemorySortsLikeLargeAndLeavesNoTemporaryFile) {
    zt::TempDir tmp;
    // Must be set before the runs, so that their temporary files land in a folder which holds
    // nothing else and can be checked for being empty.
    TempFolder folder(tmp.path());
    const auto records = randomRecords(100000, 11);
    const EngineRun large = runEngine(records, kLen, kKeys, 65536);
    const EngineRun small = runEngine(records, kLen, kKeys, 4);
    ASSERT_EQ(large.result, 0);
    ASSERT_EQ(small.result, 0);
    EXPECT_EQ(small.output, large.output);
    // The records take 100000 * 31 = 3100000 bytes, far more than 4 KiB, so the small run has to
    // spill many times. The run count of 0 expected below shows that the large one stayed in
    // memory, which makes the two outputs a comparison of two different paths.
    EXPECT_GT(small.stats.uiRuns, 64u);
    EXPECT_GE(small.stats.uiMergePasses, 1u);
    EXPECT_EQ(large.stats.uiRuns, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(Engine, NumbersCompareByValueWithBlanksLowest) {
    const std::vector<std::string> records = {"   10.50", "      -3", "        ", "     100",
                                              "********", "   -0.00", "    0.00", "  -10.25"};
    const EngineRun up = runEngine(records, 8, {{0, 8, DBF_SORT_NUMERIC}});
    const std::vector<std::string> ascending = {"        ", "********", "  -10.25", "      -3",
                                                "   -0.00", "    0.00", "   10.50", "     100"};
    EXPECT_EQ(up.output, ascending);
    const EngineRun down = runEngine(records, 8, {{0, 8, DBF_SORT_NUMERIC | DBF_SORT_DESCENDING}});
    const std::vector<std::string> descending = {"     100", "   10.50", "   -0.00", "    0.00",
                                                 "      -3", "  -10.25", "        ", "********"};
    EXPECT_EQ(down.output, descending);
}

TEST(Engine, CaseInsensitiveKeysFoldTheLettersOfTheCodePage) {
    // e acute and E acute: 0x82 / 0x90 in 850, 0xE9 / 0xC9 in 1252.
    const EngineRun oem = runEngine({"\x82"
                                     "b",
                                     "\x90"
                                     "a",
                                     "Ea", "eb"},
                                    2, {{0, 2, DBF_SORT_NOCASE}}, 65536, 850);
    // Folded, the two accented letters are equal and the second byte decides, a before b. By raw
    // bytes 0x82 would come before 0x90 and the order would be the other way round.
    EXPECT_EQ(oem.output, (std::vector<std::string>{"Ea", "eb",
                                                    "\x90"
                                                    "a",
                                                    "\x82"
                                                    "b"}));
    const EngineRun ansi = runEngine({"\xE9"
                                      "b",
                                      "\xC9"
                                      "a",
                                      "\xE9"
                                      "a"},
                                     2, {{0, 2, DBF_SORT_NOCASE}}, 65536, 1252);
    // Both records ending in a are equal once folded, so the capital stays first because it
    // arrived first.
    EXPECT_EQ(ansi.output, (std::vector<std::string>{"\xC9"
                                                     "a",
                                                     "\xE9"
                                                     "a",
                                                     "\xE9"
                                                     "b"}));
}

TEST(Engine, RefusesBatchesOutOfTurnAndKeysOutsideTheRecord) {
    DBFSORTCTX ctx{};
    ASSERT_EQ(zrtSortInit(&ctx, 10, 8, 1, 31), 0);
    // Offset 4 and length 5 end at byte 9 of an 8-byte record.
    EXPECT_NE(zrtSortKey(&ctx, 0, 4, 5, 0), 0);
    // The context was set up for one key, so index 1 is out of range although the key's bytes are
    // not.
    EXPECT_NE(zrtSortKey(&ctx, 1, 0, 1, 0), 0);
    EXPECT_EQ(zrtSortKey(&ctx, 0, 0, 8, 0), 0);
    // No batch has been started yet, so there is nothing to take.
    EXPECT_NE(zrtSortBatchTake(&ctx), 0);
    ASSERT_EQ(zrtSortBatchStart(&ctx), 0);
    // One record more than the buffer has room for; taking the batch would mean reading past its
    // end.
    ctx.lpBatch->uiCount = ctx.lpBatch->uiCapacity + 1;
    EXPECT_NE(zrtSortBatchTake(&ctx), 0);
    // Ending must still work after refused calls, and it clears the engine pointer.
    EXPECT_EQ(zrtSortEnd(&ctx), 0);
    EXPECT_EQ(ctx.lpEngine, nullptr);
    EXPECT_NE(zrtSortInit(&ctx, 10, 0, 1, 31), 0);
}

TEST(Engine, AFullBatchThatCannotBeSpilledIsRefused) {
    zt::TempDir tmp;
    // The folder named here is never created, so temporary files can't be opened in it. The 5000
    // records need 155000 bytes against a budget of 4 KiB, so the sort can't do without them.
    TempFolder folder(tmp.file("missing"));
    const EngineRun run = runEngine(randomRecords(5000, 3), kLen, kKeys, 4);
    EXPECT_NE(run.result, 0);
}

TEST(Engine, AnOutputStepThatFailsEndsTheOutputWithItsAnswer) {
    zt::TempDir tmp;
    TempFolder folder(tmp.path());
    // The same failure with ample memory and with a budget smaller than the 12000 bytes of
    // records, since output may come from memory or from merged files.
    for (uint32_t kib : {65536u, 4u}) {
        SortMemory memory(kib);
        DBFSORTCTX ctx{};
        ASSERT_EQ(zrtSortInit(&ctx, 3000, 4, 1, 31), 0);
        zrtSortKey(&ctx, 0, 0, 4, 0);
        for (uint32_t i = 0; i < 3000; ++i) {
            // The test for i == 0 comes first because lpBatch may be read only once a batch has
            // been started.
            if (i == 0 || ctx.lpBatch->uiCount == ctx.lpBatch->uiCapacity) {
                if (i > 0) {
                    ASSERT_EQ(zrtSortBatchTake(&ctx), 0);
                }
                ASSERT_EQ(zrtSortBatchStart(&ctx), 0);
            }
            char text[8];
            // Counts down from 2999 to 0000, so the input arrives in exactly the reverse of the
            // sorted order.
            std::snprintf(text, sizeof text, "%04u", 2999 - i);
            std::copy(text, text + 4, ctx.lpBatch->lpBuffer + 4 * ctx.lpBatch->uiCount);
            ++ctx.lpBatch->uiCount;
        }
        ASSERT_EQ(zrtSortBatchTake(&ctx), 0);
        int calls = 0;
        const int32_t r = zrtSortOutput(
            &ctx, 63,
            [](DBFSORTINFO* req, const uint8_t*) {
                // The request pointer carries the call counter through the engine untouched. The
                // tenth call answers 7, which must come back as the result with no eleventh call
                // made.
                return ++*reinterpret_cast<int*>(req) == 10 ? 7 : 0;
            },
            reinterpret_cast<DBFSORTINFO*>(&calls));
        EXPECT_EQ(r, 7);
        EXPECT_EQ(calls, 10);
        EXPECT_EQ(zrtSortEnd(&ctx), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
}  // namespace zt::sort
