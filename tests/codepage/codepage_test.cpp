/*
 * Checks the code page conversions from three sides: against themselves, against the iconv
 * program, and against values written out by hand. Round trips show that no byte is lost on the
 * way to UTF-8 and back, but would not notice two swapped characters, so the iconv and fixed-value
 * tests pin down which character a byte stands for. The remaining tests cover refused input, the
 * direct page-to-page tables and the upper-case tables. The iconv comparison needs a shell with
 * printf and iconv.
 */
#include "host/codepage/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace cp = zrt::codepage;

namespace {

const std::vector<uint32_t> kPages = {437,  620,  737,   850,   852,   861,  865,
                                      866,  895,  857,   863,   1250,  1251, 1252,
                                      1253, 1254, 10000, 10006, 10007, 10029};

// Bytes 1 to 255 in rising order, zero left out, so a mismatch at string index i concerns byte i +
// 1.
std::string allBytes() {
    std::string s;
    for (int b = 1; b < 256; ++b) s += char(b);
    return s;
}

// What glibc's iconv makes of one byte, as UTF-8, or "" when it refuses the byte.
std::string iconvByte(const char* name, unsigned char b) {
    // printf takes the byte as three octal digits, two bits and then twice three: 0x80 is 128 and
    // gives \200.
    std::string cmd = std::string("printf '\\") + std::to_string((b >> 6) & 7) +
                      std::to_string((b >> 3) & 7) + std::to_string(b & 7) + "' | iconv -f " +
                      name + " -t UTF-8 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The status is that of the pipeline's last command, iconv, so a refused byte ends in "" even
    // if something was printed.
    return pclose(p) == 0 ? out : "";
}

}  // namespace

TEST(CodePage, EveryPageRoundTripsEveryByteThroughUtf8) {
    for (uint32_t page : kPages) {
        ASSERT_TRUE(cp::known(page)) << page;
        std::string bytes = allBytes();
        std::string back;
        ASSERT_TRUE(cp::fromUtf8(page, cp::toUtf8(page, bytes), back)) << page;
        EXPECT_EQ(back, bytes) << page;
    }
    EXPECT_FALSE(cp::known(932));
}

TEST(CodePage, AgreesWithIconvWhereGlibcFollowsTheVendorTables) {
    const std::vector<std::pair<uint32_t, const char*>> pages = {
        {437, "CP437"},   {850, "CP850"},   {852, "CP852"},   {866, "CP866"},
        {1250, "CP1250"}, {1252, "CP1252"}, {1253, "CP1253"}, {10029, "MAC-CENTRALEUROPE"}};
    for (auto [page, name] : pages) {
        // Only the upper half is compared, one byte per iconv run.
        for (int b = 0x80; b < 0x100; ++b) {
            std::string expected = iconvByte(name, uint8_t(b));
            if (expected.empty()) continue;  // undefined in the page
            EXPECT_EQ(cp::toUtf8(page, std::string(1, char(b))), expected)
                << page << " byte " << std::hex << b;
        }
    }
}

TEST(CodePage, KeepsTheVendorValuesWhereGlibcDiffers) {
    EXPECT_EQ(cp::toUnicode(10000, 0xBD), U'\u2126');
    EXPECT_EQ(cp::toUnicode(10000, 0xDB), U'\u00A4');
    EXPECT_EQ(cp::toUnicode(10007, 0xB6), U'\u2202');
    EXPECT_EQ(cp::toUnicode(620, 0x86), U'\u0105');    // ą
    EXPECT_EQ(cp::toUnicode(895, 0x80), U'\u010C');    // Č
    EXPECT_EQ(cp::toUnicode(10006, 0xA1), U'\u0393');  // Γ
}

TEST(CodePage, RefusesCharactersThePageLacks) {
    std::string out;
    size_t bad = 0;
    EXPECT_FALSE(cp::fromUtf8(437, "ab\xE2\x82\xAC", out, &bad));  // €
    // The offset counts bytes of the UTF-8 input: "ab" takes 0 and 1, so the euro sign starts at
    // 2.
    EXPECT_EQ(bad, 2u);
    EXPECT_FALSE(cp::fromUtf8(1252, "\xC3", out, &bad));  // cut UTF-8
    // The literal is split before the e because a hex escape takes as many hex digits as follow,
    // and \x9Fe would be read as one number.
    EXPECT_TRUE(cp::fromUtf8(850,
                             "Gr\xC3\xBC\xC3\x9F"
                             "e",
                             out));
    EXPECT_EQ(out, std::string("\x47\x72\x81\xE1\x65"));
}

TEST(CodePage, TranscodesByteForByteWithBestFit) {
    const uint8_t* to1252 = cp::transcodeTable(437, 1252);
    EXPECT_EQ(to1252[0x81], 0xFC);  // ü
    EXPECT_EQ(to1252[0xC4], '-');   // ─
    EXPECT_EQ(to1252[0xB3], '|');   // │
    EXPECT_EQ(to1252[0xE0], '?');   // α has no stand-in
    EXPECT_EQ(to1252['A'], 'A');
    const uint8_t* to437 = cp::transcodeTable(1252, 437);
    EXPECT_EQ(to437[0xFC], 0x81);
    EXPECT_EQ(to437[0xC0], 'A');  // À -> A
    // Where both pages hold a character the two directions are inverse.
    for (int b = 0x80; b < 0x100; ++b) {
        uint8_t c;
        // Characters that 1252 lacks are skipped, since their best fit cannot lead back: 0xC4
        // becomes '-', which stays '-' in 437. A shared one returns: 0x81 goes to 0xFC and back to
        // 0x81.
        if (cp::fromUnicode(1252, cp::toUnicode(437, uint8_t(b)), &c)) {
            EXPECT_EQ(to437[to1252[b]], b) << b;
        }
    }
}

TEST(CodePage, FoldsCaseWithinThePage) {
    EXPECT_EQ(cp::upperTable(1252)[0xE4], 0xC4);  // ä -> Ä
    EXPECT_EQ(cp::upperTable(437)[0x84], 0x8E);   // ä -> Ä
    EXPECT_EQ(cp::upperTable(866)[0xA0], 0x80);   // а -> А
    EXPECT_EQ(cp::upperTable(437)['q'], 'Q');
    EXPECT_EQ(cp::upperTable(437)[0xE1], 0xE1);  // ß has no single upper form
}
