// The bytes 0x00 and 0x1A in memo texts through each of the library's ways in: kept where the
// memo file gives a text's length (level-4 DBT, FPT), refused where they end a text (level-3
// DBT), and raw binary blocks written and rewritten in both layouts that take them.
#include <algorithm>

#include "api/api_test.h"

namespace {

using zephdbf::Layout;

class MemoLayoutBytes : public apitest::ApiTest {
  protected:
    zephdbf::Table table(Layout layout, const std::vector<zephdbf::FieldDef>& fields) {
        zephdbf::CreateOptions o;
        o.layout = layout;
        return rt.create(file("t" + std::to_string(int(layout)) + ".dbf"), fields, o);
    }
};

const std::string kText(
    "a\0b\x1A"
    "c\x1A\x1A",
    7);

TEST_F(MemoLayoutBytes, TextsOfAnyByteThroughEveryWayIn) {
    struct Case {
        Layout layout;
        bool kept;
    } cases[] = {{Layout::FptMemo, true}, {Layout::Level4, true}, {Layout::Standard, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.layout));
        zephdbf::Table t = table(c.layout, {{"NAME", 'C', 4}, {"NOTES", 'M'}});
        t.appendRecord([](zephdbf::Table& r) { r.put("NAME", "kept"); });
        const std::string memoFile =
            t.path().substr(0, t.path().size() - 3) + (c.layout == Layout::FptMemo ? "fpt" : "dbt");
        const std::vector<uint8_t> before = zt::readFile(memoFile);
        // Each way in: a put on the current record, a new record, an update, a UTF-8 text
        // that is converted first.
        const std::vector<std::pair<const char*, std::function<void()>>> ways = {
            {"put", [&] { t.put(1, kText); }},
            {"appendRecord", [&] { t.appendRecord([](zephdbf::Table& r) { r.put(1, kText); }); }},
            {"update", [&] { t.update([](zephdbf::Table& r) { r.put(1, kText); }); }},
            {"converted text", [&] { t.put(1, "\xC3\xA9" + kText); }},
        };
        for (const auto& [what, way] : ways) {
            const uint32_t records = t.count();
            if (c.kept) {
                way();
                const std::string expected =
                    std::string(what) == "converted text" ? "\xC3\xA9" + kText : kText;
                EXPECT_EQ(t.getMemo(1), expected) << what;
            } else {
                EXPECT_THROW(way(), zephdbf::Error) << what;
                t.flush();
                EXPECT_EQ(t.count(), records) << what << ": no record left behind";
                t.go(1);
                EXPECT_EQ(t.getMemo(1), "") << what;
                EXPECT_EQ(zt::readFile(memoFile).size(), before.size()) << what << ": no text";
            }
        }
    }
}

// Bytes of every value, rewritten longer and shorter: each rewrite reads back exact, in place
// or moved, and leaves the other record's block alone.
TEST_F(MemoLayoutBytes, BinaryBlocksRoundTripLongerAndShorter) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
    std::vector<uint8_t> longer;
    for (int i = 0; i < 9; ++i) longer.insert(longer.end(), all.begin(), all.end());
    std::vector<uint8_t> shorter(all.rbegin(), all.rbegin() + 3);
    for (Layout layout : {Layout::FptMemo, Layout::Level4}) {
        SCOPED_TRACE(int(layout));
        zephdbf::Table t = table(layout, {{"PIC", 'G'}, {"NOTES", 'M'}});
        t.appendRecord([&](zephdbf::Table& r) { r.putBytes(0, all); });
        t.appendRecord([&](zephdbf::Table& r) { r.putBytes(0, shorter); });
        for (std::vector<uint8_t>* bytes : {&all, &longer, &shorter, &all, &longer}) {
            t.go(1);
            t.putBytes(0, *bytes);
            t.flush();
            t.go(2);
            EXPECT_EQ(t.getBytes(0), shorter);
            t.go(1);
            EXPECT_EQ(t.getBytes(0), *bytes) << bytes->size() << " bytes";
            // A text field of the same memo file keeps them as they are too.
            t.putBytes(1, *bytes);
            EXPECT_EQ(t.getBytes(1), *bytes);
        }
        t.go(1);
        const uint32_t block = uint32_t(std::stoul(t.raw(0)));
        const std::string memoFile =
            t.path().substr(0, t.path().size() - 3) + (layout == Layout::FptMemo ? "fpt" : "dbt");
        t.close();
        zephdbf::Table again = rt.open(file("t" + std::to_string(int(layout)) + ".dbf"));
        again.go(1);
        EXPECT_EQ(again.getBytes(0), longer);

        // In the file: the layout's block header, then the bytes as they are.
        const std::vector<uint8_t> memo = zt::readFile(memoFile);
        const bool fpt = layout == Layout::FptMemo;
        const size_t at = size_t(block) * (fpt ? memo[6] << 8 | memo[7] : 512);
        ASSERT_GE(memo.size(), at + 8 + longer.size());
        auto big = [&](size_t i) {
            return uint32_t(memo[i] << 24 | memo[i + 1] << 16 | memo[i + 2] << 8 | memo[i + 3]);
        };
        auto little = [&](size_t i) {
            return uint32_t(memo[i] | memo[i + 1] << 8 | memo[i + 2] << 16 | memo[i + 3] << 24);
        };
        if (fpt) {
            EXPECT_EQ(big(at), 2u) << "a general field keeps an object block";
            EXPECT_EQ(big(at + 4), longer.size());
        } else {
            EXPECT_EQ(little(at), 0x0008FFFFu);
            EXPECT_EQ(little(at + 4), 8 + longer.size());
        }
        EXPECT_TRUE(std::equal(longer.begin(), longer.end(), memo.begin() + long(at + 8)));
    }
}

}  // namespace
