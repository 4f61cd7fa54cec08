// Every day from 0001-01-01 to 9999-12-31, one after the other: each day number must give
// the calendar's next day, and the days at either end of the range none.
#include <gtest/gtest.h>

#include "driver/host_services.h"
#include "host/runtime.h"

TEST(CalendarWalk, EachDayNumberIsTheNextCalendarDay) {
    auto leap = [](int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    const int32_t monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int32_t y = 1, m = 1, d = 1;
    const uint32_t first = zrtDateFromYMD(1, 1, 1);
    const uint32_t last = zrtDateFromYMD(9999, 12, 31);
    ASSERT_NE(first, 0u);
    for (uint32_t julian = first; julian <= last; ++julian) {
        int32_t gy, gm, gd;
        zrtDateToYMD(julian, &gy, &gm, &gd);
        if (gy != y || gm != m || gd != d) {
            FAIL() << julian << " gives " << gy << "-" << gm << "-" << gd << ", not " << y << "-"
                   << m << "-" << d;
        }
        const int32_t length = m == 2 && leap(y) ? 29 : monthDays[m - 1];
        if (++d > length) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    for (uint32_t outside : {first - 1, last + 1}) {
        int32_t gy = -1, gm = -1, gd = -1;
        zrtDateToYMD(outside, &gy, &gm, &gd);
        EXPECT_EQ(gy + gm + gd, 0) << outside;
    }
}
