// Number, date and path conversions of the host, as tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/runtime.h"

namespace {

// Checks the host's conversions of numbers, dates, paths, strings and code pages against literal
// results, along with its settings and assertion reports. The number tests mostly build a DBFVALUE
// with one call and read it back with another, so a mismatch can come from either side. Settings
// and the assertion count belong to the whole process: a test that changes a setting puts it back,
// and the count is compared with its earlier value. The string tests give back the references they
// create, whether directly or through a value that took one over.
struct NumberCase {
    double value;
    uint32_t len;
    uint32_t dec;
    const char* text;
};

// The double nearest 2.675 lies slightly below it, so rounding the stored binary value would give
// 2.67. The expected 2.68 needs the rounding to work on decimal digits.
TEST(Conversions, NumberToFieldText) {
    const NumberCase cases[] = {
        {0.0, 5, 0, "    0"},
        {42.0, 6, 2, " 42.00"},
        {-42.5, 6, 1, " -42.5"},
        {3.14159, 8, 3, "   3.142"},
        {2.675, 5, 2, " 2.68"},  // half away from zero on the decimal as written
        {-2.675, 5, 2, "-2.68"},
        {0.5, 3, 0, "  1"},
        {-0.5, 3, 0, " -1"},
        {1.005, 4, 2, "1.01"},
        {9.995, 5, 2, "10.00"},   // carry into a new integer digit
        {99.95, 4, 1, "****"},    // the carry no longer fits
        {12345.0, 4, 0, "****"},  // overflow: len asterisks
        {-1234.0, 4, 0, "****"},  // the sign needs a place too
        {-123.0, 4, 0, "-123"},
        {-0.001, 5, 2, " 0.00"},  // no negative zero
        {0.5, 3, 2, ".50"},       // below 1 the leading zero gives way
        {-0.5, 3, 1, "-.5"},
        {1e15, 16, 0, "1000000000000000"},
        {123456789.123, 13, 3, "123456789.123"},
        {0.000123, 8, 6, "0.000123"},
        {0.0000004, 8, 6, "0.000000"},
        {1e300, 10, 2, "**********"},
    };
    for (const NumberCase& c : cases) {
        DBFVALUE v{};
        zrtValueNumber(&v, c.value, c.len, c.dec);
        EXPECT_STREQ(Float2Psz(&v, c.len, c.dec), c.text)
            << c.value << " " << c.len << "," << c.dec;
    }
    // NaN has no digits to lay out, so it fills the field with asterisks just as an overflow does.
    DBFVALUE nan{};
    zrtValueNumber(&nan, std::numeric_limits<double>::quiet_NaN(), 3, 0);
    EXPECT_STREQ(Float2Psz(&nan, 3, 0), "***");
}

TEST(Conversions, IntegerToFieldText) {
    EXPECT_STREQ(zrtIntToText(7, 10, 0), "         7");
    EXPECT_STREQ(zrtIntToText(-7, 5, 2), "-7.00");
    EXPECT_STREQ(zrtIntToText(123456, 5, 0), "*****");
    // The sign and ten digits fill all 11 places. The magnitude 2147483648 does not fit in an
    // int32_t, so a conversion that negated the number in 32 bits would overflow.
    EXPECT_STREQ(zrtIntToText(INT32_MIN, 11, 0), "-2147483648");
    EXPECT_STREQ(zrtIntToText(0, 1, 0), "0");
    // A value of integer type goes through the same layout call and gains the decimals asked for:
    // 12 with one decimal is "12.0", padded on the left to 6 places.
    DBFVALUE i{};
    zrtValueInt(&i, 12);
    EXPECT_STREQ(Float2Psz(&i, 6, 1), "  12.0");
}

// Reading takes the number at the front and drops what follows, so "12abc" gives 12. Text without
// a number gives 0, including the asterisks an overflow leaves in a field. 1e400 is beyond the
// range of a double and gives 0 too, not infinity.
TEST(Conversions, FieldTextToNumber) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"     ", 0.0},
        {"   42", 42.0},
        {"  -3.25", -3.25},
        {"- 3.5", -3.5},
        {"+7", 7.0},
        {"1.5   ", 1.5},
        {"****", 0.0},
        {"nan", 0.0},
        {"12abc", 12.0},
        {".5", 0.5},
        {"1e400", 0.0},
        {"", 0.0},
        {"123456789012345678", 123456789012345678.0},
    };
    for (const Case& c : cases) {
        DBFVALUE v{};
        zrtNumFromText(c.text, static_cast<uint32_t>(std::strlen(c.text)), 10, 2, &v);
        EXPECT_EQ(v.uiType, static_cast<uint32_t>(DBF_T_NUMBER)) << c.text;
        // Length and decimals are the ones passed in, not measured from the text: "+7" is also
        // stored as 10,2.
        EXPECT_EQ(v.uiLen, 10);
        EXPECT_EQ(v.uiDec, 2);
        // The comparison is exact on purpose: 123456789012345678 is past 2^53, and the reader must
        // arrive at the same nearest double as the compiler does for the literal.
        EXPECT_EQ(zrtValueDouble(&v), c.value) << c.text;
    }
    // Only n bytes are read: the digits after them do not count.
    DBFVALUE v{};
    zrtNumFromText("12345", 2, 2, 0, &v);
    EXPECT_EQ(zrtValueDouble(&v), 12.0);
}

TEST(Conversions, TextAndValuesToIntegers) {
    EXPECT_EQ(zrtIntFromText("   123", 6), 123);
    EXPECT_EQ(zrtIntFromText("  -45x", 6), -45);
    EXPECT_EQ(zrtIntFromText("      ", 6), 0);
    // Too many digits for 32 bits stop at the largest value instead of wrapping round.
    EXPECT_EQ(zrtIntFromText("99999999999", 11), INT32_MAX);
    EXPECT_EQ(zrtIntFromText("1234", 2), 12);
    DBFVALUE v{};
    zrtValueNumber(&v, -2.9, 5, 1);
    // The fraction is cut off towards zero; rounding down or to the nearest would both give -3.
    EXPECT_EQ(zrtNumToInt(&v), -2);
    zrtValueNumber(&v, 1e12, 15, 0);
    EXPECT_EQ(zrtNumToInt(&v), INT32_MAX);
    // The same variable now holds an integer instead of a double, so zrtNumToInt has to go by the
    // type stored in the value.
    zrtValueInt(&v, -17);
    EXPECT_EQ(zrtNumToInt(&v), -17);
}

TEST(Conversions, DatesAsJulianDayNumbers) {
    struct Case {
        const char* text;
        uint32_t julian;
    } cases[] = {
        {"19000101", 2415021}, {"20000229", 2451604}, {"00010101", 1721426},
        {"99991231", 5373484}, {"19700101", 2440588},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zrtDateFromText(c.text), c.julian) << c.text;
        EXPECT_STREQ(zrtDateToText(c.julian), c.text);
        int32_t y, m, d;
        // Closes the circle from text to day number to year, month and day and back, so an error
        // in one direction cannot hide behind the literal day numbers of the other.
        zrtDateToYMD(c.julian, &y, &m, &d);
        EXPECT_EQ(zrtDateFromYMD(y, m, d), c.julian);
    }
    // Day number 0 stands for no date. The entries fail for different reasons: blanks, a leap day
    // in a common year, month 13, day 0, a blank inside the month, all zeros, letters and a text
    // that ends after four characters.
    for (const char* invalid : {"        ", "19990229", "20001301", "20000100", "2000 101",
                                "00000000", "abcdefgh", "2000"}) {
        EXPECT_EQ(zrtDateFromText(invalid), 0u) << invalid;
    }
    // Eight blanks are also what reads back as 0, so an empty date field survives the round trip.
    EXPECT_STREQ(zrtDateToText(0), "        ");
    EXPECT_EQ(zrtDateFromYMD(2023, 2, 29), 0u);
    EXPECT_EQ(zrtDateFromYMD(0, 1, 1), 0u);
    int32_t y, m, d;
    zrtDateToYMD(zrtToday(), &y, &m, &d);
    // Only a lower bound can be checked, as the result follows the clock of the machine.
    EXPECT_GE(y, 2024);
}

TEST(Conversions, ValueTexts) {
    // The caller owns the string it receives, so the text is copied out before the release. The
    // copy goes by length and would keep zero bytes.
    auto text = [](uint64_t word, uint32_t type) {
        HostString* s = zrtValueText(word, type);
        std::string t(zrtStrText(s), zrtStrLen(s));
        zrtStrRelease(s);
        return t;
    };
    // The word is the raw 64-bit content of a value. Going through int64_t extends the sign, so -5
    // arrives as 0xFFFFFFFFFFFFFFFB.
    EXPECT_EQ(text(static_cast<uint64_t>(int64_t{-5}), DBF_T_INTEGER), "-5");
    DBFVALUE n{};
    zrtValueNumber(&n, 2.5, 5, 1);
    // Only the word and the type are passed, not the length 5, so the text comes out without
    // padding.
    EXPECT_EQ(text(n.ulValue, DBF_T_NUMBER), "2.5");
    EXPECT_EQ(text(2451604, DBF_T_DATE), "20000229");
    EXPECT_EQ(text(1, DBF_T_LOGICAL), "T");
    EXPECT_EQ(text(0, DBF_T_OBJECT), "");  // the empty object shows as nothing
    EXPECT_STREQ(zrtMessageText(437), "Object");
}

// The pieces keep their separators, the folder its last slash and the extension its dot, so
// joining the four gives the path again.
TEST(Conversions, SplitPath) {
    char drive[260], dir[260], name[260], ext[260];
    zrtSplitPath("/data/sales/ORDERS.DBF", drive, dir, name, ext);
    EXPECT_STREQ(drive, "");
    EXPECT_STREQ(dir, "/data/sales/");
    EXPECT_STREQ(name, "ORDERS");
    EXPECT_STREQ(ext, ".DBF");
    // The dot in the folder name must not start an extension. A null pointer skips a piece the
    // caller does not want.
    zrtSplitPath("archive.v2/TABLE", nullptr, dir, name, ext);
    EXPECT_STREQ(dir, "archive.v2/");
    EXPECT_STREQ(name, "TABLE");
    EXPECT_STREQ(ext, "");
    zrtSplitPath(".hidden", nullptr, nullptr, name, ext);
    EXPECT_STREQ(name, ".hidden");
    EXPECT_STREQ(ext, "");
}

TEST(Strings, ReferenceCountsLengthsAndRat) {
    HostString* s = zrtStrFromBytes("a\0b", 3);
    EXPECT_EQ(zrtStrLen(s), 3u);
    // Compares four bytes for a length of three: the zero inside counts as content, and another
    // zero follows the last byte.
    EXPECT_EQ(std::memcmp(zrtStrText(s), "a\0b\0", 4), 0);
    zrtStrHold(s);
    zrtStrRelease(s);
    EXPECT_EQ(zrtStrText(s)[2], 'b');  // one reference is left
    DBFVALUE v{DBF_T_NIL, 0, 0, 0};
    // The value takes over the one reference left instead of adding its own. That is why
    // zrtValueClear ends the string's life and no zrtStrRelease follows.
    v.ulValue = reinterpret_cast<uintptr_t>(s);
    v.uiType = DBF_T_STRING;
    EXPECT_EQ(zrtTextLen(v.ulValue), 3u);
    EXPECT_EQ(zrtTextLen(0), 0u);
    zrtValueClear(&v);  // drops the last reference
    EXPECT_EQ(v.uiType, 0u);
    EXPECT_EQ(v.ulValue, 0u);

    HostString* big = zrtStrNew(5000);
    EXPECT_EQ(zrtStrLen(big), 5000u);
    EXPECT_EQ(zrtStrText(big)[4999], '\0');
    zrtStrRelease(big);

    // Positions count from 1 and the last match wins: the dot in "a.b" is at 3, the one before
    // "dbf" at 10. A result of 0 means not found, which an empty search text gives as well.
    EXPECT_EQ(Rat(".", "/a.b/name.dbf"), 10u);
    EXPECT_EQ(Rat("x", "abc"), 0u);
    EXPECT_EQ(Rat("", "abc"), 0u);
    EXPECT_EQ(Rat("abcd", "abc"), 0u);
}

TEST(Strings, HoldKeepsTheHeldReferenceEvenWhenTheLocationChanges) {
    HostString* s = zrtStrFromText("held");
    HostString* slot = s;
    // The string now has two references, the creator's and the held one. The hold must remember
    // the string itself, because the location it was given is about to change.
    zrtHold(&slot, 0, 0);
    slot = nullptr;  // the location is overwritten during the call
    zrtStrRelease(s);
    EXPECT_STREQ(zrtStrText(s), "held");  // still held
    zrtRelease(&slot, 0);                 // drops the reference that was held

    // The same for a value instead of a string pointer: clearing it empties the variable, yet the
    // release must still find the string that was held.
    DBFVALUE v{};
    zrtValueString(&v, "value", 5);
    zrtHold(&v, 0, 1);
    zrtValueClear(&v);
    zrtRelease(&v, 1);
}

TEST(Settings, DefaultsAndChanges) {
    EXPECT_EQ(zrtSettingGet(ZRT_SET_NEWANSI), 1u);
    EXPECT_EQ(zrtSettingGet(ZRT_SET_WINCP), 1252u);
    EXPECT_EQ(zrtSettingGet(ZRT_SET_DOSCP), 437u);
    EXPECT_EQ(zrtSettingGet(ZRT_SET_LOCKTIMEOUT), 2000u);
    EXPECT_EQ(zrtSettingGet(ZRT_SET_CACHEPAGES), 65536u);
    // An unknown setting reads as 0 and is not an error.
    EXPECT_EQ(zrtSettingGet(9999), 0u);
    // Setting returns the previous value, so the second call proves that the first took effect and
    // also restores the default.
    EXPECT_EQ(zrtSettingSet(ZRT_SET_DELETED, 1), 0u);
    EXPECT_EQ(zrtSettingSet(ZRT_SET_DELETED, 0), 1u);
}

TEST(Reports, AssertionsAreCountedAndTheCallerGoesOn) {
    uint32_t before = zrtAssertCount();
    zrtAssert("lpa->lpdbriPending == NULL", "no pending relations", "DBF0", 4500);
    EXPECT_EQ(zrtAssertCount(), before + 1);
    EXPECT_NE(std::string(zrtLastAssert()).find("DBF0:4500"), std::string::npos);
}

TEST(CodePages, OemAndAnsiConvertByteForByte) {
    // "Grüße" in 1252 and in 437.
    const char ansi[] =
        "Gr\xFC\xDF"
        "e";
    // The literal is split because a hex escape takes in every hex digit after it, and the final
    // "e" would become part of \xE1.
    const char oem[] =
        "Gr\x81\xE1"
        "e";
    char out[6] = {};
    zrtAnsiToOem(ansi, out, 5);
    EXPECT_EQ(std::memcmp(out, oem, 5), 0);
    zrtOemToAnsi(out, out, 5);  // in place
    EXPECT_EQ(std::memcmp(out, ansi, 5), 0);
    // The defaults test expects 437, so the old code page is kept here and put back at the end.
    uint32_t previous = zrtSettingSet(ZRT_SET_DOSCP, 850);
    zrtAnsiToOem(ansi, out, 5);
    EXPECT_EQ(std::memcmp(out, oem, 5), 0);  // the same bytes in 850
    zrtSettingSet(ZRT_SET_DOSCP, previous);
}

}  // namespace
