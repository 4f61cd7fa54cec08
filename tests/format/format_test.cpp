// The format module alone: layouts from bytes, field coding, code pages and file names.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "table/format/code_pages.h"
#include "table/format/coding.h"
#include "table/format/field_kind.h"
#include "table/format/file_names.h"
#include "table/format/header.h"

namespace fmt = dbf::format;

namespace {

// Gives the finished field, or an empty string when the encoder refuses. The two kinds of refusal
// look alike in the result, so a test that must tell TooWide from NotNumber passes fit.
std::string encoded(std::string_view text, uint32_t length, uint32_t decimals,
                    fmt::NumberFit* fit = nullptr) {
    // The field starts as '#', which no expected layout contains, so a byte the encoder skips
    // would show up in the comparison.
    std::string field(length, '#');
    const fmt::NumberFit f =
        fmt::encodeNumberText(text, length, decimals, reinterpret_cast<uint8_t*>(field.data()));
    if (fit) *fit = f;
    return f == fmt::NumberFit::Fits ? field : std::string();
}

// Builds a table in memory without records: 32 header bytes, 32 bytes per descriptor, the
// terminator, and the end-of-file mark as the last byte. The offsets in the given fields may stay
// 0, since readLayout works them out from the lengths.
std::vector<uint8_t> tableBytes(const std::vector<fmt::FieldLayout>& fields) {
    fmt::TableLayout layout;
    layout.version = 0x03;
    layout.fields = fields;
    layout.headerLength = fmt::newHeaderLength(uint32_t(fields.size()));
    layout.recordLength = uint32_t(layout.fieldsWidth());
    // One byte more than the header, for the end-of-file mark at index headerLength. The zero fill
    // gives a fixed value to header bytes that no later step writes.
    std::vector<uint8_t> bytes(layout.headerLength + 1, 0);
    fmt::writeHeader(layout, bytes.data());
    for (size_t i = 0; i < fields.size(); ++i)
        fmt::writeDescriptor(fields[i], bytes.data() + 32 + 32 * i);
    // The terminator must follow the last descriptor directly, because it ends the list of fields.
    // With three fields the descriptors fill bytes 32 to 127 and it stands at 128.
    bytes[32 + 32 * fields.size()] = fmt::kTerminator;
    bytes.back() = fmt::kEndOfFile;
    return bytes;
}

}  // namespace

// Takes a layout through writing and reading, then asks layoutProblems for its opinion, so writer,
// reader and checker have to agree on one form.
TEST(Layout, ReadsWhatWasWrittenAndFindsNoProblem) {
    std::vector<uint8_t> bytes =
        tableBytes({{"NAME", 'C', 300, 0, 0}, {"AMOUNT", 'N', 12, 2, 0}, {"DAY", 'D', 8, 0, 0}});
    // Bytes 16 and 17 of the descriptor hold the length of a C field, low byte first: 1 * 256 + 44
    // = 300. In an N field byte 17 holds the decimals instead, so the type has to be known before
    // the length can be read.
    EXPECT_EQ(bytes[32 + 16], 44);  // 300 as 16 bits
    EXPECT_EQ(bytes[32 + 17], 1);
    fmt::TableLayout layout;
    std::string problem;
    ASSERT_TRUE(fmt::readLayout(bytes.data(), bytes.size(), &layout, &problem));
    ASSERT_EQ(layout.fields.size(), 3u);
    EXPECT_EQ(layout.fields[0].length, 300u);
    // A record has one byte before its first field, so the offsets run 1, 1 + 300 = 301 and 301 +
    // 12 = 313, and the record ends at 313 + 8 = 321.
    EXPECT_EQ(layout.fields[1].offset, 301u);
    EXPECT_EQ(layout.fields[1].decimals, 2u);
    EXPECT_EQ(layout.fields[2].offset, 313u);
    EXPECT_EQ(layout.recordLength, 321u);
    EXPECT_TRUE(fmt::layoutProblems(layout, bytes.size()).empty());
}

// Damage that leaves the header readable is reported by layoutProblems, while readLayout still
// succeeds. Only the buffer that is too short, at the end of the test, makes readLayout itself
// fail.
TEST(Layout, ProblemsOfDamagedHeaders) {
    std::vector<uint8_t> good = tableBytes({{"A", 'C', 5, 0, 0}, {"B", 'L', 1, 0, 0}});
    // Each damage function changes one header value or one descriptor of the two-field table,
    // whose descriptors start at bytes 32 and 64. The true record length is 1 + 5 + 1 = 7, so
    // storing 9 contradicts the fields. The lambdas capture nothing, which lets them convert to
    // plain function pointers.
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
        const char* expected;
    } cases[] = {
        {"record length", [](std::vector<uint8_t>& b) { fmt::put16(&b[10], 9); }, "record length"},
        {"unknown letter", [](std::vector<uint8_t>& b) { b[32 + 11] = 'X'; }, "unknown type"},
        {"name twice", [](std::vector<uint8_t>& b) { b[64] = 'A'; }, "has the name of field 1"},
        {"decimals", [](std::vector<uint8_t>& b) { b[64 + 11] = 'N', b[64 + 17] = 3; }, "decimals"},
        {"header beyond file", [](std::vector<uint8_t>& b) { fmt::put16(&b[8], 500); }, "beyond"},
    };
    for (const Case& c : cases) {
        // Every case damages its own copy, so faults do not add up from one case to the next.
        std::vector<uint8_t> b = good;
        c.damage(b);
        fmt::TableLayout layout;
        std::string problem;
        ASSERT_TRUE(fmt::readLayout(b.data(), b.size(), &layout, &problem)) << c.what;
        // One damage may cause several problems, so the messages are joined and the expected words
        // may stand in any of them.
        std::string all;
        for (const std::string& p : fmt::layoutProblems(layout, b.size())) all += p + "\n";
        EXPECT_NE(all.find(c.expected), std::string::npos) << c.what << ": " << all;
    }
    fmt::TableLayout layout;
    std::string problem;
    // Twenty bytes do not even hold the 32-byte start of the header. The reader has to refuse and
    // say why, without reading past the given size.
    EXPECT_FALSE(fmt::readLayout(good.data(), 20, &layout, &problem));
    EXPECT_FALSE(problem.empty());
}

// Rounding works on the decimal digits of the text, not on a double made from it. The double
// nearest to 1.005 lies slightly below it and would round to 1.00, while the digits give 1.01.
TEST(Numbers, DecimalTextGoesToTheDigitsAsWritten) {
    // The width is judged after rounding: 999.995 with two decimals becomes 1000.00, seven
    // characters, and is refused for a field of six. A value that rounds to zero loses its sign,
    // so -0.001 is stored as 0.00. A leading zero is dropped when there is no room for it, as in
    // .50 for N(3,2).
    struct Case {
        const char* text;
        uint32_t length, decimals;
        const char* field;  // nullptr: refused
    } cases[] = {
        {"12345678901234567890", 20, 0, "12345678901234567890"},
        {"1.005", 10, 2, "      1.01"},
        {"0.285", 10, 2, "      0.29"},
        {"-1.005", 10, 2, "     -1.01"},
        {"2.675", 6, 2, "  2.68"},
        {"1.5e3", 8, 1, "  1500.0"},
        {"15E-1", 3, 0, "  2"},
        {".5", 3, 2, ".50"},
        {"-0.001", 5, 2, " 0.00"},
        {" 42 ", 4, 0, "  42"},
        {"+7", 2, 0, " 7"},
        {"0", 3, 0, "  0"},
        {"999.995", 6, 2, nullptr},
        {"123", 2, 0, nullptr},
        {"1e400", 20, 0, nullptr},
    };
    for (const Case& c : cases) {
        fmt::NumberFit fit;
        const std::string got = encoded(c.text, c.length, c.decimals, &fit);
        if (c.field) {
            EXPECT_EQ(got, c.field) << c.text;
        } else {
            // A refused text gives an empty string from encoded, so the reason is checked through
            // fit. 1e400 is a proper number that no double can hold, and it still counts as too
            // wide, not as no number.
            EXPECT_EQ(fit, fmt::NumberFit::TooWide) << c.text;
        }
    }
    // The field of ten bytes has room for these, so the refusal comes from their form. Hexadecimal
    // and nan are forms strtod would accept, which makes them worth testing here.
    for (const char* bad : {"", "abc", "1.2.3", "1e", "--1", "1,5", "0x10", "nan"}) {
        fmt::NumberFit fit;
        encoded(bad, 10, 2, &fit);
        EXPECT_EQ(fit, fmt::NumberFit::NotNumber) << bad;
    }
}

// Texts that need no rounding take a short way; with an exponent added the same number takes
// the full one, which must give the same bytes and the same refusals.
TEST(Numbers, UnroundedTextsLayOutAsThroughTheFullWay) {
    // The texts vary what the short way must handle itself: signs, extra leading zeros, a missing
    // whole or decimal part, negative zero, and more digits than a double can keep.
    const char* texts[] = {"0",    "-0",       "007",   "5.",     "-.00",   ".5",
                           "-.5",  "0.0",      "-0.01", "123.45", "-123.4", "99999",
                           "+3.1", "1234.567", "0000",  "10.10",  "-9.999", "12345678901234567890",
                           "1.",   "-00.50"};
    for (const char* text : texts) {
        // Width 22 is enough for the longest text, twenty digits, with a point and one decimal.
        // The narrow widths bring out the refusals and the dropping of the leading zero.
        for (uint32_t length = 1; length <= 22; ++length) {
            // At least one byte beside the decimals is kept for the point, so the tightest layout
            // tried is of the kind .50 in N(3,2).
            for (uint32_t decimals = 0; decimals <= 5 && decimals < length; ++decimals) {
                fmt::NumberFit shortWay, fullWay;
                const std::string got = encoded(text, length, decimals, &shortWay);
                EXPECT_EQ(got, encoded(std::string(text) + "e0", length, decimals, &fullWay))
                    << text << " N(" << length << "," << decimals << ")";
                // Both refusals give an empty string, so equal results alone would hide that one
                // way said TooWide and the other NotNumber.
                EXPECT_EQ(shortWay, fullWay) << text << " N(" << length << "," << decimals << ")";
            }
        }
    }
}

// A double is laid out as its shortest decimal text is: money amounts take a short way there,
// which must give the same bytes and the same refusals, leading zero, sign and width alike.
TEST(Numbers, DoublesLayOutAsTheirShortestText) {
    // Many values appear with shrinking widths around the point where they stop fitting. 0.5 with
    // two decimals takes four bytes as 0.50, three as .50, and is refused for two.
    struct Case {
        double value;
        uint32_t length, decimals;
    } cases[] = {{0.5, 4, 2},
                 {0.5, 3, 2},
                 {0.5, 2, 2},
                 {-0.05, 5, 2},
                 {-0.05, 4, 2},
                 {-0.05, 3, 2},
                 {12.5, 8, 2},
                 {7, 3, 0},
                 {100, 3, 0},
                 {1000, 3, 0},
                 {-100, 3, 0},
                 {0.001, 6, 3},
                 {0.001, 4, 3},
                 {-99999.99, 9, 2},
                 {-99999.99, 8, 2},
                 {123.4, 12, 2},
                 {1e-5, 10, 5},
                 {1.25, 4, 1},
                 {3.14159, 10, 4},
                 {42, 10, 4},
                 // Odd and even counts of decimals, long runs of whole digits, the widest field.
                 {-0.5, 4, 1},
                 {0.07, 3, 2},
                 {9.875, 6, 3},
                 {123456789012.34, 15, 2},
                 {-987654321098765.0, 16, 0},
                 {0.123456789012345, 17, 15},
                 {1.5, 20, 15}};
    for (const Case& c : cases) {
        char text[32];
        // Without a format argument to_chars writes the shortest text that reads back as the same
        // double, and it may choose an exponent, as for 1e-5. It adds no terminating zero, so the
        // string is built from the two ends.
        const auto [end, ec] = std::to_chars(text, text + sizeof text, c.value);
        const std::string shortest(text, end);
        std::string viaText(c.length, '#'), viaDouble(c.length, '#');
        const bool textFits = fmt::encodeNumberText(shortest, c.length, c.decimals,
                                                    reinterpret_cast<uint8_t*>(viaText.data())) ==
                              fmt::NumberFit::Fits;
        const bool doubleFits = fmt::encodeNumber(c.value, c.length, c.decimals,
                                                  reinterpret_cast<uint8_t*>(viaDouble.data()));
        const std::string what =
            shortest + " in " + std::to_string(c.length) + "," + std::to_string(c.decimals);
        EXPECT_EQ(doubleFits, textFits) << what;
        // A number that does not fit leaves the field as it was.
        EXPECT_EQ(viaDouble, textFits ? viaText : std::string(c.length, '#')) << what;
    }
}

// The thirteen half-way cases of two decimals from 0.005 to 0.125, and a few more: the
// binary double lies below half for about half of them, and each must round up all the same,
// given as text or as a double.
TEST(Numbers, HalfWayCasesRoundAwayFromZeroAsTextAndAsDoubles) {
    // Every text has a 5 as its third decimal and nothing after it, so the choice between rounding
    // up and down rests on that digit alone. Negative values move away from zero: -2.675 becomes
    // -2.68.
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {{"0.005", "0.01"},  {"0.015", "0.02"}, {"0.025", "0.03"}, {"0.035", "0.04"},
                 {"0.045", "0.05"},  {"0.055", "0.06"}, {"0.065", "0.07"}, {"0.075", "0.08"},
                 {"0.085", "0.09"},  {"0.095", "0.10"}, {"0.105", "0.11"}, {"0.115", "0.12"},
                 {"0.125", "0.13"},  {"1.005", "1.01"}, {"0.285", "0.29"}, {"8.345", "8.35"},
                 {"-2.675", "-2.68"}};
    for (const Case& c : cases) {
        // The cases give the bare number, and the blanks for a right-aligned field of six are
        // added here: two before 0.01, one before -2.68.
        const std::string want = std::string(6 - std::strlen(c.field), ' ') + c.field;
        EXPECT_EQ(encoded(c.text, 6, 2), want) << c.text;
        std::string viaDouble(6, '#');
        // stod returns the nearest double, which for 1.005 is about 1.00499999999999989. Only
        // rounding by the shortest decimal text brings back 1.01. A refusal stops the test, as
        // there would be no layout to compare.
        ASSERT_TRUE(fmt::encodeNumber(std::stod(c.text), 6, 2,
                                      reinterpret_cast<uint8_t*>(viaDouble.data())));
        EXPECT_EQ(viaDouble, want) << c.text << " as a double";
    }
}

// The short way for up to 15 digits gives the double a correctly rounding reader gives; longer
// texts take the long way, and so do those with more decimals than a double's powers of ten.
TEST(FieldValues, NumbersDecodeToTheNearestDouble) {
    // The texts lie on both sides of the limit of 15 digits. 9007199254740993 is 2^53 + 1, exactly
    // between two doubles, so it also shows whether a tie goes to the even neighbour.
    const char* texts[] = {"  -12.50",
                           "+3",
                           ".5",
                           "-0",
                           "0.1",
                           "0.3",
                           "2.675",
                           "1.005",
                           "-.01",
                           "999999999999999",
                           "99999999999999.9",
                           "1234567890123456789",
                           "9007199254740993",
                           "0.0000000000000000000000001",
                           "12345678901234567890.5"};
    for (const char* text : texts) {
        const std::optional<double> number = fmt::decodeNumber(text);
        ASSERT_TRUE(number) << text;
        // strtod serves as the correctly rounding reader. It skips leading blanks as the field
        // decoder does, so both can get the same text.
        const double expected = std::strtod(text, nullptr);
        EXPECT_EQ(*number, expected) << text;
        // Zero and negative zero compare equal, so the sign of "-0" needs a check of its own.
        EXPECT_EQ(std::signbit(*number), std::signbit(expected)) << text;
    }
    // A value needs at least one digit and no foreign character: blanks, stars, a decimal comma, a
    // gap between digits, or a lone sign or point give none.
    for (const char* text : {"", "      ", "******", "1,5", " 1 2", "-", "."})
        EXPECT_FALSE(fmt::decodeNumber(text)) << "'" << text << "'";
}

// Reading a field with its decimals known must give what the general reading gives, to the
// bit and to the text, whatever the bytes hold.
namespace {
void expectSameAsGeneral(std::string_view bytes, uint32_t decimals) {
    const std::optional<double> general = fmt::decodeNumber(bytes);
    const std::optional<double> fixed = fmt::decodeNumber(bytes, decimals);
    const std::string shown = "'" + std::string(bytes) + "' with " + std::to_string(decimals);
    // Both readings must agree on whether there is a value before either is dereferenced. A
    // failure here leaves this helper, not the calling test, which goes on with its next input.
    ASSERT_EQ(fixed.has_value(), general.has_value()) << shown;
    if (general) {
        // Comparing the bytes tells 0.0 from -0.0, which == would not.
        EXPECT_EQ(std::memcmp(&*fixed, &*general, sizeof(double)), 0) << shown;
    }
    // Stands outside the condition so that the text views are also compared for bytes that hold no
    // number.
    EXPECT_EQ(fmt::decodeNumberView(bytes, decimals), fmt::decodeNumberView(bytes)) << shown;
}
}  // namespace

TEST(FieldValues, NumbersReadWithTheirDecimalsAsInGeneral) {
    // Some entries have their point where two decimals put it, others have it elsewhere, twice or
    // not at all, or carry signs, blanks and control characters in odd places. The entry with a
    // zero byte needs its length of 10 given, or it would end before that byte. ':' and '/' are
    // the direct neighbours of the digits in ASCII.
    const std::string awkward[] = {"",
                                   "     12.50",
                                   "    -12.50",
                                   "    +12.50",
                                   "     -0.00",
                                   "       .50",
                                   "      -.50",
                                   "      - .5",
                                   "   12 .50",
                                   "   1 2.50",
                                   "    12.5 ",
                                   "    12.50\t",
                                   std::string("    12.50\0", 10),
                                   "\t   12.50",
                                   "   1.2e3",
                                   "**********",
                                   "          ",
                                   "         -",
                                   "         .",
                                   "        -.",
                                   "     12.5.",
                                   "    1.250",
                                   "     125.",
                                   "    --12.5",
                                   "    -+12.5",
                                   "12345678.90",
                                   "1234567890123.45",
                                   "12345678901234.56",
                                   "-9999999999999999999999.99",
                                   "0",
                                   "-",
                                   "9",
                                   ".",
                                   "   12",
                                   "  -12",
                                   "  12:",
                                   "  12/"};
    // The decimals mostly disagree with the place of the point, and they may exceed the whole
    // field, as with "9" and 12. The reading with known decimals must then still give the general
    // answer and stay within the bytes.
    for (const std::string& bytes : awkward)
        for (uint32_t decimals = 0; decimals <= 12; ++decimals)
            expectSameAsGeneral(bytes, decimals);

    // Every width and number of decimals, with values as the writer lays them out and then with
    // one byte changed to what other writers or damage leave there.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // A xorshift generator with a fixed start, so a failure comes back on each run. Its state must
    // not be zero, because shifts and xor would keep it there.
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // The array has no terminator of its own, so sizeof gives exactly the 12 listed characters,
    // with '\0' as one of them.
    const char strays[] = {' ', '-', '+', '.', '*', 'e', '0', '9', '\t', '\0', '/', ':'};
    for (uint32_t length = 1; length <= 24; ++length) {
        // Decimals leave room for the point and one digit before it: width 3 gets 0 and 1, width
        // 24 goes up to 22.
        for (uint32_t decimals = 0; decimals == 0 || decimals + 2 <= length; ++decimals) {
            for (int k = 0; k < 300; ++k) {
                std::string digits = std::to_string(next() % 10'000'000'000'000'000'000ull);
                // Cuts the number to a random count of leading digits, at least one and no more
                // than the field is wide, so that short and long numbers are both common.
                digits.resize(1 + next() % std::min<size_t>(digits.size(), length));
                std::string text = (next() % 3 == 0 ? "-" : "") + digits;
                std::vector<uint8_t> field(length);
                // Numbers that do not fit are skipped, such as five digits for N(5,2). The text
                // has no point, so the writer fills the decimals with zeros: 123 becomes 123.00.
                if (fmt::encodeNumberText(text, length, decimals, field.data()) !=
                    fmt::NumberFit::Fits)
                    continue;
                std::string bytes(field.begin(), field.end());
                expectSameAsGeneral(bytes, decimals);
                // The changed place may be padding, sign, point or digit, and the stray may equal
                // the byte it replaces. The result can therefore still be a number, and the two
                // readings are compared with each other, not with a fixed answer.
                bytes[next() % length] = strays[next() % sizeof strays];
                expectSameAsGeneral(bytes, decimals);
            }
        }
    }
}

// Keeps two questions apart: which value the bytes give, and whether such bytes may stand in a
// field at all.
TEST(FieldValues, DecodeAndWhatStoredBytesMayHold) {
    EXPECT_EQ(fmt::decodeNumberText("   12.50"), "12.50");
    EXPECT_FALSE(fmt::decodeNumberText("        "));
    EXPECT_FALSE(fmt::decodeNumberText("********"));
    EXPECT_EQ(fmt::decodeLogical('y'), true);
    EXPECT_EQ(fmt::decodeLogical('N'), false);
    EXPECT_FALSE(fmt::decodeLogical(' '));
    EXPECT_FALSE(fmt::decodeLogical('?'));
    ASSERT_TRUE(fmt::decodeDate("20240229"));
    // 2023 is not a leap year, so the day is checked against its month and year, not just against
    // 31.
    EXPECT_FALSE(fmt::decodeDate("20230229"));
    EXPECT_FALSE(fmt::decodeDate("        "));
    // Bytes just outside the digits, in each place of the date.
    for (const char* bytes : {"2024:131", "/0240131", "2024013?",
                              "20240\xB0"
                              "31",
                              "2024 131"})
        EXPECT_FALSE(fmt::decodeDate(bytes)) << bytes;
    EXPECT_EQ(fmt::decodeDate("99991231")->year, 9999);

    // Allowed bytes need not have a value: stars in an N field and '?' in an L field decode to
    // nothing, yet may be stored. Numbers and memo block numbers must be right-aligned, so "12"
    // followed by blanks is refused.
    struct Case {
        char letter;
        const char* bytes;
        bool allowed;
    } cases[] = {
        {'N', "  12.5", true},      {'N', "      ", true},      {'N', "******", true},
        {'N', " 1x2  ", false},     {'N', "12    ", false},     {'D', "20240131", true},
        {'D', "        ", true},    {'D', "20241301", false},   {'L', "?", true},
        {'L', " ", true},           {'L', "x", false},          {'M', "        12", true},
        {'M', "12        ", false}, {'M', "       1x2", false}, {'C', "\x01\xff", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fmt::fieldBytesAllowed(*fmt::fieldKindOfLetter(c.letter), c.bytes), c.allowed)
            << c.letter << " '" << c.bytes << "'";
}

// Two lookups differ in reach: the first knows the bytes the driver writes, the second also those
// of other writers, as 0x57 shows. In both, 0 stands for no known code page.
TEST(CodePages, LanguageBytesAndCpgTexts) {
    EXPECT_EQ(fmt::codePageOfLanguageByte(3), 1252u);
    EXPECT_EQ(fmt::codePageOfLanguageByte(0x57), 0u);  // not a byte the driver writes
    EXPECT_EQ(fmt::codePageOfAnyLanguageByte(0x57), 1252u);
    EXPECT_EQ(fmt::codePageOfAnyLanguageByte(0xF0), 0u);
    EXPECT_EQ(fmt::codePageOfAnyLanguageByte(0), 0u);
    EXPECT_EQ(fmt::languageByteOfCodePage(866), 101);
    // A known prefix, a separator and a line end around the number are accepted. A letter after
    // the digits is not, and UTF-8 gives 0, its 8 not being taken as a page.
    struct Case {
        const char* text;
        uint32_t page;
    } cases[] = {{"1252", 1252},  {"CP1252\r\n", 1252}, {"ANSI 1251", 1251},
                 {"cp866", 866},  {"OEM 866", 866},     {"windows-1250", 1250},
                 {"IBM850", 850}, {"UTF-8", 0},         {"", 0},
                 {"12x", 0}};
    for (const Case& c : cases) EXPECT_EQ(fmt::codePageOfCpgText(c.text), c.page) << c.text;
}

TEST(FileNames, MemoFileInTheCaseOfTheTableAndTheObjectStore) {
    // The memo name follows the case of the table's extension, Dbf giving Dbt, and the other name
    // is the one to try next on a file system that tells case apart. A dot in a directory name is
    // no extension, so /a.b/cust gets a new one, while any other extension is replaced whole.
    struct Case {
        const char* table;
        const char* memo;
        const char* other;
    } cases[] = {
        {"cust.dbf", "cust.dbt", "cust.DBT"}, {"CUST.DBF", "CUST.DBT", "CUST.dbt"},
        {"cust.Dbf", "cust.Dbt", "cust.dbt"}, {"/a.b/cust", "/a.b/cust.DBT", "/a.b/cust.dbt"},
        {"x/t.data", "x/t.dbt", "x/t.DBT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fmt::memoFileName(c.table), c.memo) << c.table;
        EXPECT_EQ(fmt::memoFileNameInOtherCase(c.table), c.other) << c.table;
    }
    // The object store follows the same rule of case with its own extension, and the directory
    // part stays as it is.
    EXPECT_EQ(fmt::objectStoreName("dir/cust.dbf"), "dir/cust.dfl");
    EXPECT_EQ(fmt::objectStoreNameInOtherCase("dir/cust.dbf"), "dir/cust.DFL");
    EXPECT_EQ(fmt::objectStoreName("T.DBF"), "T.DFL");
}
