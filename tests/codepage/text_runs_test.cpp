// Texts that mix ASCII runs of every length with other characters: the conversion reads
// ASCII a word at a time, so a character in any place of a word, or past the last whole
// word, must come through as itself.
#include <gtest/gtest.h>

#include <string>

#include "host/codepage/codepage.h"

namespace cp = zrt::codepage;

TEST(CodePageTextRuns, ACharacterAnywhereInAnAsciiRunConverts) {
    const std::string e = "\xC3\xA9";  // é: 0x82 in 437, 0xE9 in 1252
    for (size_t before = 0; before <= 70; ++before) {
        for (size_t after : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(33)}) {
            std::string utf8 = std::string(before, 'a') + e + std::string(after, 'z');
            std::string bytes;
            size_t bad = 99;
            ASSERT_TRUE(cp::fromUtf8(437, utf8, bytes, &bad)) << before << " " << after;
            ASSERT_EQ(bytes, std::string(before, 'a') + "\x82" + std::string(after, 'z'));
            EXPECT_EQ(cp::toUtf8(437, bytes), utf8);
            EXPECT_FALSE(cp::isAscii(bytes));
            // A character the page lacks is found at its own offset, wherever it stands.
            std::string euro = std::string(before, 'a') + "\xE2\x82\xAC" + std::string(after, 'z');
            EXPECT_FALSE(cp::fromUtf8(437, euro, bytes, &bad));
            EXPECT_EQ(bad, before);
        }
        EXPECT_TRUE(cp::isAscii(std::string(before, 'q')));
    }
}

TEST(CodePageTextRuns, UndefinedBytesAndUnknownPagesRoundTrip) {
    // 0x81 is undefined in 1252: it reads as a private-use character and goes back as itself,
    // while the stand-in of a defined byte (0xE9) is no character of the page.
    std::string bytes = std::string(20, 'x') + "\x81\xE9";
    std::string utf8 = cp::toUtf8(1252, bytes);
    EXPECT_EQ(utf8, std::string(20, 'x') + "\xEF\x9E\x81\xC3\xA9");
    std::string back;
    ASSERT_TRUE(cp::fromUtf8(1252, utf8, back));
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(cp::fromUtf8(1252, "\xEF\x9F\xA9", back));  // U+F7E9
    // A page the table does not know keeps every byte as its private-use stand-in.
    ASSERT_TRUE(cp::fromUtf8(4711, cp::toUtf8(4711, "\xFF\x80!"), back));
    EXPECT_EQ(back, "\xFF\x80!");
    EXPECT_FALSE(cp::fromUtf8(4711, "\xC3\xA9", back));
}
