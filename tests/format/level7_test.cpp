// Level-7 tables as the format reads them: the longer header and descriptors, and the
// ordered binary forms of I, +, O and @, from bytes the test lays out itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "support/level7_table.h"
#include "support/test_host.h"
#include "table/format/field_kind.h"
#include "table/format/header.h"

namespace fmt = dbf::format;

namespace {

// The pointer is valid as long as the string is, so a temporary may be passed only within the same
// expression. No length goes along: the string must hold the full 4 or 8 bytes the decoder reads.
const uint8_t* at(const std::string& bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

// The helper returns the bytes of the table it writes, and the layout is read from those. Its
// second argument asks for a memo file, which the layout must then report.
TEST(Level7, LayoutReadFromTheLongerHeaderAndDescriptors) {
    zt::TempDir dir;
    const std::vector<uint8_t> bytes = zt::writeLevel7Table(dir.file("l7"), true);
    fmt::TableLayout layout;
    std::string problem;
    ASSERT_TRUE(fmt::readLayout(bytes.data(), bytes.size(), &layout, &problem)) << problem;
    EXPECT_EQ(layout.family(), fmt::TableFamily::kLevel7);
    EXPECT_TRUE(layout.hasMemoFile());
    EXPECT_EQ(layout.languageName, "DBWINUS0");
    // The later checks index the fields, so a wrong count has to stop the test here.
    ASSERT_EQ(layout.fields.size(), 10u);
    EXPECT_EQ(layout.fields[1].name, zt::kLevel7LongName);
    EXPECT_EQ(layout.fields[1].length, 8u);
    EXPECT_EQ(layout.fields[1].decimals, 2u);
    const char types[] = "CNDLI+@OMB";
    const uint32_t offsets[] = {1, 11, 19, 27, 28, 32, 36, 44, 52, 62};
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        EXPECT_EQ(layout.fields[i].type, types[i]) << i;
        EXPECT_EQ(layout.fields[i].offset, offsets[i]) << i;
    }
    // Level 7 has 68 bytes before its descriptors and 48 bytes for each, against 32 and 32 in the
    // older layout, so ten fields put the terminator at 548.
    EXPECT_EQ(layout.terminatorOffset(), 68u + 48 * 10);
    EXPECT_EQ(bytes[layout.terminatorOffset()], fmt::kTerminator);
    // The field properties after the terminator are the header's, not a record's.
    EXPECT_GT(layout.headerLength, layout.terminatorOffset() + 1);
    EXPECT_TRUE(fmt::layoutProblems(layout, bytes.size()).empty());
}

TEST(Level7, ALanguageDriverNameOfOtherBytesShowsThemAsQuestionMarks) {
    zt::TempDir dir;
    std::vector<uint8_t> bytes = zt::writeLevel7Table(dir.file("l7"), false);
    // The name starts at byte 32, so these are its second and third characters: a byte outside
    // ASCII and a line feed. Each becomes one question mark, and the name keeps its eight
    // characters.
    bytes[33] = 0xC3;
    bytes[34] = 0x0A;
    fmt::TableLayout layout;
    std::string problem;
    ASSERT_TRUE(fmt::readLayout(bytes.data(), bytes.size(), &layout, &problem)) << problem;
    EXPECT_EQ(layout.languageName, "D??INUS0");
}

TEST(Level7, AHeaderLengthShorterThanItsHeaderIsNoLayout) {
    zt::TempDir dir;
    std::vector<uint8_t> bytes = zt::writeLevel7Table(dir.file("l7"), false);
    // The header length is stored low byte first in bytes 8 and 9. The high byte is cleared as
    // well, or it would add a multiple of 256 to the 60.
    bytes[8] = 60;  // below the 68 bytes a level-7 header has before its descriptors
    bytes[9] = 0;
    fmt::TableLayout layout;
    std::string problem;
    // Here readLayout itself refuses, since a header that ends before its first descriptor leaves
    // no fields to check.
    EXPECT_FALSE(fmt::readLayout(bytes.data(), bytes.size(), &layout, &problem));
    EXPECT_NE(problem.find("below 68"), std::string::npos) << problem;
}

// 0x04, 0x8C and 0x44 all end in the bits 100. versionIsLevel7 accepts that pattern, while
// tableFamilyOf asks for more before it chooses the level-7 layout.
TEST(Level7, VersionBytesOfTheLayout) {
    EXPECT_EQ(fmt::tableFamilyOf(0x04), fmt::TableFamily::kLevel7);
    EXPECT_EQ(fmt::tableFamilyOf(0x8C), fmt::TableFamily::kLevel7);
    // Level 7 by its low bits, but of no layout known to be clear: not read as level 7.
    EXPECT_TRUE(fmt::versionIsLevel7(0x44));
    EXPECT_NE(fmt::tableFamilyOf(0x44), fmt::TableFamily::kLevel7);
    EXPECT_EQ(fmt::layoutName(0x8C), "level 7 with level-4 DBT memo file (read only)");
}

TEST(Level7, OrderedIntegersAndDoubles) {
    // The list ends at -2147483647 because in an ordering form the lowest integer takes the lowest
    // bytes, all zero, and those are read as blank.
    for (int32_t v : {-5, 0, 1, -1, 2147483647, -2147483647})
        EXPECT_EQ(fmt::decodeOrderedInteger(at(zt::level7Integer(v))), v) << v;
    // The values include the largest magnitudes, the smallest double above zero and infinity, so
    // that a decoder losing a bit at either end of the range fails.
    for (double v : {1.5, -2.25, 0.0, 1e308, -1e-300, 4.9e-324, -123456.789,
                     std::numeric_limits<double>::infinity()})
        EXPECT_EQ(fmt::decodeOrderedDouble(at(zt::level7Double(v))), v) << v;
    // Negative zero equals zero in a comparison, so it is tested apart from the loop, by its sign
    // bit.
    const auto negativeZero = fmt::decodeOrderedDouble(at(zt::level7Double(-0.0)));
    ASSERT_TRUE(negativeZero);
    EXPECT_TRUE(std::signbit(*negativeZero));
    // All bytes zero is the blank field, not the value those bits would give.
    EXPECT_FALSE(fmt::decodeOrderedInteger(at(std::string(4, '\0'))));
    EXPECT_FALSE(fmt::decodeOrderedDouble(at(std::string(8, '\0'))));
    // The forms sort bytewise as their values do.
    EXPECT_LT(zt::level7Integer(-5), zt::level7Integer(3));
    // The plain bits of a negative double grow with its magnitude, which would sort -2.25 after
    // -1.0. The form has to reverse them for negative values, and std::string compares bytes as
    // unsigned, as the order needs.
    EXPECT_LT(zt::level7Double(-2.25), zt::level7Double(-1.0));
    EXPECT_LT(zt::level7Double(-1.0), zt::level7Double(0.5));
}

TEST(Level7, TimestampsAndTheirFaults) {
    // Day 2460341 is 31 January 2024, and 47655678 milliseconds are 13:14:15.678.
    const auto t = fmt::decodeOrderedDateTime(at(zt::level7Timestamp(2460341, 47655678)));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->date.year, 2024);
    EXPECT_EQ(t->date.month, 1);
    EXPECT_EQ(t->date.day, 31);
    EXPECT_EQ(t->millisecond, 47655678u);
    const fmt::FieldKind& kind = *fmt::fieldKindOf('@', fmt::TableFamily::kLevel7);
    // The blank field is the one case where value and allowed differ: it holds no timestamp but
    // may be stored. A day has 86400000 milliseconds, so that count is already one too many. The
    // little-endian bytes 59 68 25 are day 2451545 with its low byte first, which the ordered form
    // must not accept.
    struct Case {
        const char* what;
        std::string bytes;
        bool value, allowed;
    } cases[] = {
        {"blank", std::string(8, '\0'), false, true},
        {"midnight", zt::level7Timestamp(2451545, 0), true, true},
        {"past the day", zt::level7Timestamp(2451545, 86400000), false, false},
        {"negative time", zt::level7Timestamp(2451545, -1), false, false},
        {"before year 1", zt::level7Timestamp(1000, 0), false, false},
        {"the little-endian form", std::string("\x59\x68\x25\x00\x00\x00\x00\x00", 8), false,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fmt::decodeOrderedDateTime(at(c.bytes)).has_value(), c.value) << c.what;
        EXPECT_EQ(fmt::fieldBytesAllowed(kind, c.bytes), c.allowed) << c.what;
    }
}

TEST(Level7, KindsOfItsLetters) {
    struct Case {
        char letter;
        uint32_t width;
        fmt::Coding coding;
    } cases[] = {
        {'I', 4, fmt::Coding::kOrderedInteger}, {'+', 4, fmt::Coding::kOrderedInteger},
        {'O', 8, fmt::Coding::kOrderedDouble},  {'@', 8, fmt::Coding::kOrderedDateTime},
        {'M', 10, fmt::Coding::kBlockText},     {'C', 0, fmt::Coding::kText},
    };
    for (const Case& c : cases) {
        const fmt::FieldKind* kind = fmt::fieldKindOf(c.letter, fmt::TableFamily::kLevel7);
        // Stops before the pointer is used, since a letter unknown to the family gives nullptr.
        ASSERT_NE(kind, nullptr) << c.letter;
        EXPECT_EQ(kind->fixedWidth, c.width) << c.letter;
        EXPECT_EQ(kind->coding, c.coding) << c.letter;
    }
    // The family takes part in the lookup: + is no kind of the standard layout, and T is none of
    // level 7.
    EXPECT_FALSE(fmt::fieldKindOf('+', fmt::TableFamily::kStandard));
    EXPECT_FALSE(fmt::fieldKindOf('T', fmt::TableFamily::kLevel7));
}

}  // namespace
