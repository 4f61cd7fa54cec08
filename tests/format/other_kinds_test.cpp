// The field kinds of other layouts: currency text, day numbers and date-times, variable
// fields, and a kind's letter read by its layout family.
#include <gtest/gtest.h>

#include <cstring>

#include "table/format/field_kind.h"
#include "table/format/header.h"

namespace fmt = dbf::format;

// Currency is a whole number of ten-thousandths in 64 bits. It has to be made from the digits of
// the text, because a double cannot hold the 19 digits of the largest amounts.
TEST(Currency, TextIsExactToFourDecimals) {
    // 1e3 gives 1000 * 10000 = 10000000 units, and 0.00004 is 0.4 of a unit and rounds to 0. The
    // negative range reaches one unit further than the positive one, so the same digits ending in
    // 5808 are taken with a minus and refused without.
    struct Case {
        const char* text;
        std::optional<int64_t> units;
    } cases[] = {
        {"12.3456", 123456},
        {"-0.00005", -1},  // half away from zero
        {"0.00004", 0},
        {"1e3", 10000000},
        {"922337203685477.5807", INT64_MAX},
        {"-922337203685477.5808", INT64_MIN},
        {"922337203685477.5808", std::nullopt},
        {"12,5", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fmt::currencyOfText(c.text), c.units) << c.text;
    // The magnitude of the lowest value does not fit a signed 64-bit integer, so the text cannot
    // come from simply negating it.
    EXPECT_EQ(fmt::currencyText(INT64_MIN), "-922337203685477.5808");
    // Dividing -1 by 10000 gives a whole part of 0 without a sign, so the minus must come from the
    // amount itself.
    EXPECT_EQ(fmt::currencyText(-1), "-0.0001");
    EXPECT_EQ(fmt::currencyText(50000), "5.0000");
}

TEST(DateTime, DayNumbersAndBlanks) {
    EXPECT_EQ(fmt::dayNumberOf({2000, 1, 1}), 2451545);
    // The days run from 0001-01-01 to 9999-12-31, the first and last the list covers. Going to a
    // date and back shows that the two functions undo each other.
    for (int64_t day : {1721426, 2299161, 2451545, 2460374, 5373484}) {
        const auto date = fmt::dateOfDayNumber(day);
        ASSERT_TRUE(date) << day;
        EXPECT_EQ(fmt::dayNumberOf(*date), day);
    }
    EXPECT_FALSE(fmt::dateOfDayNumber(1721425));  // before 0001-01-01

    uint8_t field[8];
    fmt::encodeDateTime(fmt::DateTimeValue{{2024, 3, 4}, 18367890}, field);
    const auto back = fmt::decodeDateTime(field);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->date.day, 4);
    EXPECT_EQ(back->millisecond, 18367890u);
    // An empty value is written as a blank that reads back as no date-time, and a field filled
    // with spaces does too.
    fmt::encodeDateTime(std::nullopt, field);
    EXPECT_FALSE(fmt::decodeDateTime(field));
    std::memset(field, ' ', 8);
    EXPECT_FALSE(fmt::decodeDateTime(field));
    // A good date-time is written first, so the changed byte is the only reason for the refusal.
    // Byte 7 is the top byte of the milliseconds: 0x10000000 is 268435456, far above the 86400000
    // of a day.
    fmt::encodeDateTime(fmt::DateTimeValue{{2024, 3, 4}, 0}, field);
    field[7] = 0x10;  // milliseconds past the day: no date-time
    EXPECT_FALSE(fmt::decodeDateTime(field));
    EXPECT_FALSE(fmt::fieldBytesAllowed(*fmt::fieldKindOf('T', fmt::TableFamily::kExtended),
                                        std::string_view(reinterpret_cast<char*>(field), 8)));
}

TEST(Variable, ShorterValuesKeepTheirLengthInTheLastByte) {
    uint8_t field[5];
    // The result says whether the value is shorter than the field. The caller has to keep that
    // flag, because the decoder cannot tell from the bytes alone whether the last one is a length
    // or text.
    EXPECT_TRUE(fmt::encodeVariable("ab", field, 5));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 5), std::string("ab\0\0\x02", 5));
    // A view of the array, not a copy, so the checks below see what later lines write into field.
    const std::string_view stored(reinterpret_cast<char*>(field), 5);
    EXPECT_EQ(fmt::decodeVariable(stored, true), "ab");
    // A value of full length leaves no byte for its length, and so it is read back with the flag
    // false.
    EXPECT_FALSE(fmt::encodeVariable("abcde", field, 5));
    EXPECT_EQ(fmt::decodeVariable(stored, false), "abcde");
    field[4] = 5;  // a length byte that is not below the field's length
    EXPECT_FALSE(fmt::decodeVariable(stored, true));
}

TEST(Family, ALetterIsTheKindItsLayoutMakesIt) {
    using F = fmt::TableFamily;
    EXPECT_EQ(fmt::tableFamilyOf(0x31), F::kExtended);
    EXPECT_EQ(fmt::tableFamilyOf(0xCB), F::kLevel4);
    EXPECT_EQ(fmt::tableFamilyOf(0xF5), F::kFptMemo);
    EXPECT_EQ(fmt::tableFamilyOf(0x83), F::kStandard);
    // One letter has two meanings: B is a binary double in the extended family and a field ten
    // bytes wide in level 4. Code that looks up a kind must therefore pass the table's family.
    EXPECT_EQ(fmt::fieldKindOf('B', F::kExtended)->coding, fmt::Coding::kDouble);
    EXPECT_EQ(fmt::fieldKindOf('B', F::kLevel4)->fixedWidth, 10u);
    EXPECT_EQ(fmt::fieldKindOf('M', F::kExtended)->fixedWidth, 4u);
    EXPECT_EQ(fmt::fieldKindOf('I', F::kStandard), nullptr);
    EXPECT_EQ(fmt::fieldKindOf('O', F::kExtended), nullptr);

    fmt::TableLayout layout;
    layout.version = 0x32;
    // Bits are given out in field order. A needs none and gets -1. B is variable and nullable and
    // takes two, bit 0 for shorter and bit 1 for null, and C takes bit 2.
    layout.fields = {{"A", 'C', 1, 0, 1, 0},
                     {"B", 'V', 4, 0, 2, fmt::kFieldFlagNullable},
                     {"C", 'I', 4, 0, 6, fmt::kFieldFlagNullable},
                     {"_NullFlags", '0', 1, 0, 10, fmt::kFieldFlagSystem}};
    const auto bits = layout.nullBits();
    EXPECT_EQ(bits[0].null, -1);
    EXPECT_EQ(bits[1].shorter, 0);
    EXPECT_EQ(bits[1].null, 1);
    EXPECT_EQ(bits[2].null, 2);
    // The result is an index into fields, here that of the last one, whose single byte has room
    // for the three bits.
    EXPECT_EQ(layout.nullFlagsField(), 3);
}
