// Values read straight from the record's bytes: character fields lose their trailing
// padding however long it is, numbers read as the driver reads them, and the number check
// before a write agrees with the field's own layout.
#include <string>

#include "api/api_test.h"

using apitest::ApiTest;
using zephdbf::Table;

TEST_F(ApiTest, CharacterFieldsLoseTheirPaddingAtAnyLength) {
    Table t = rt.create(file("pad.dbf"), {{"TEXT", 'C', 40}}, {});
    t.append();
    for (size_t n = 0; n <= 40; ++n) {
        std::string text = n == 0 ? "" : std::string(n - 1, 'x') + (n % 3 == 0 ? "\xC3\xA9" : "y");
        if (n >= 3) text[1] = ' ';  // a space inside stays
        if (text.size() > 40) continue;
        t.put(0u, std::string_view(text));
        EXPECT_EQ(t.getString(0u), text) << n;
    }
    t.put(0u, std::string_view(std::string(40, ' ')));
    EXPECT_EQ(t.getString(0u), "");
}

TEST_F(ApiTest, NumbersReadAsTheFieldHoldsThem) {
    Table t = rt.create(file("num.dbf"),
                        {{"N", 'N', 6, 2}, {"F", 'F', 10, 3}, {"C", 'C', 5}, {"D", 'D'}});
    t.append();
    EXPECT_EQ(t.getNumber(0u), std::nullopt);  // a blank
    t.put(0u, -0.5);
    EXPECT_EQ(t.raw(0u), " -0.50");
    EXPECT_EQ(t.getNumber(0u), -0.5);
    t.put(1u, 2.675);
    EXPECT_EQ(t.getNumber(1u), 2.675);
    t.put(2u, "12");
    EXPECT_THROW(t.getNumber(2u), zephdbf::Error);  // text is no number
    // Fits with no leading zero, as the field lays it out; one digit more does not fit.
    Table narrow = rt.create(file("narrow.dbf"), {{"N", 'N', 4, 2}});
    narrow.append();
    narrow.put(0u, -0.5);
    EXPECT_EQ(narrow.raw(0u), "-.50");
    EXPECT_THROW(narrow.put(0u, -1.5), zephdbf::Error);
    EXPECT_EQ(narrow.getNumber(0u), -0.5);
}

// Decimal text goes to the digits as written, doubles as their shortest decimal form; a
// blank or "?" logical has no truth value.
TEST_F(ApiTest, NumbersAsDecimalTextAndLogicalsThatAreNeither) {
    Table t = rt.create(file("dec.dbf"), {{"BIG", 'N', 20}, {"P", 'N', 10, 2}, {"OK", 'L'}});
    t.append();
    t.putNumberText("BIG", "12345678901234567890");
    EXPECT_EQ(t.getNumberText("BIG"), "12345678901234567890");
    t.put("P", 1.005);
    EXPECT_EQ(t.raw(1u), "      1.01");
    t.put("P", 0.285);
    EXPECT_EQ(t.getNumberText("P"), "0.29");
    t.putNumberText("P", "1.5e3");
    EXPECT_EQ(t.getNumberText("P"), "1500.00");
    EXPECT_THROW(t.putNumberText("P", "123456789"), zephdbf::Error);
    EXPECT_THROW(t.putNumberText("P", "12,5"), zephdbf::Error);
    EXPECT_EQ(t.getNumberText("P"), "1500.00");  // a refused value changes nothing
    EXPECT_EQ(t.getLogical("OK"), std::nullopt);
    t.put("OK", true);
    EXPECT_EQ(t.getLogical("OK"), true);
    t.putBlank(2u);
    EXPECT_EQ(t.raw(2u), " ");
    EXPECT_EQ(t.getLogical("OK"), std::nullopt);
    EXPECT_THROW(t.getLogical("P"), zephdbf::Error);
}
