// Numbers to field text and back where the short decimal forms and the general forms meet:
// the answer must not depend on which way a number is laid out or read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "driver/host_services.h"
#include "host/runtime.h"

namespace {

struct Laid {
    double value;
    uint32_t len, dec;
    const char* text;
};

}  // namespace

TEST(NumberText, ShortAndGeneralLayoutsAgree) {
    const Laid cases[] = {
        {2.675, 5, 2, " 2.68"},  // the decimal the user wrote rounds, not its binary value
        {1.005, 5, 2, " 1.01"},
        {0.30000000000000004, 6, 2, "  0.30"},
        {0.5, 3, 2, ".50"},  // no room for the leading zero
        {-0.5, 4, 2, "-.50"},
        {-0.5, 5, 2, "-0.50"},
        {0.05, 3, 1, "0.1"},
        {999999999999999.0, 15, 0, "999999999999999"},
        {1e15, 16, 0, "1000000000000000"},
        {99999.995, 8, 2, "********"},  // rounds up past the field
        {123.456, 10, 3, "   123.456"},
        {0.0000001, 10, 7, " 0.0000001"},
        {-1234.5, 7, 0, "  -1235"},
        {12.5, 4, 1, "12.5"},
        {12.5, 3, 1, "***"},
        {-0.004, 5, 2, " 0.00"},  // no minus sign on a zero
        {0.1, 20, 17, " 0.10000000000000000"},
    };
    for (const Laid& c : cases) {
        DBFVALUE v{};
        zrtValueNumber(&v, c.value, c.len, c.dec);
        EXPECT_STREQ(Float2Psz(&v, c.len, c.dec), c.text)
            << c.value << " " << c.len << "," << c.dec;
    }
}

TEST(NumberText, ShortAndGeneralReadsAgree) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"  123456789012.34", 123456789012.34},
        {"0.1", 0.1},
        {"1.", 1.0},
        {"-0.00", -0.0},
        {"9007199254740993", 9007199254740992.0},  // past 2^53: rounds to even
        {"0.0000000000000000000001", 1e-22},
        {"0.00000000000000000000001", 1e-23},
        {"12.5.3", 12.5},
        {"1 2", 1.0},
        {"\t5.5\t", 5.5},
        {"0000000000000000000012.25", 12.25},
    };
    for (const auto& c : cases) {
        DBFVALUE v{};
        zrtNumFromText(c.text, uint32_t(std::strlen(c.text)), 30, 2, &v);
        double d = zrtValueDouble(&v);
        EXPECT_EQ(d, c.value) << c.text;
        EXPECT_EQ(std::signbit(d), std::signbit(c.value)) << c.text;
    }
}
