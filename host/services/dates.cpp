// Dates as Julian day numbers (proleptic Gregorian calendar); 0 is the blank date. Texts are
// eight characters YYYYMMDD, eight spaces for the blank date.
#include <ctime>

#include "driver/host_services.h"
#include "host/runtime.h"

namespace {

// The two bounds limit what zrtDateToYMD converts; zrtDateFromYMD returns day numbers within them,
// or 0.
constexpr uint32_t kFirstDay = 1721426;  // 0001-01-01
constexpr uint32_t kLastDay = 5373484;   // 9999-12-31

bool isLeap(int32_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, as it indexes the table unchecked; zrtDateFromYMD therefore tests the month
// before it calls this.
int32_t daysInMonth(int32_t y, int32_t m) {
    static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Shared by all calls of zrtDateToText: each call overwrites the text the one before returned.
char dateText[9];

}  // namespace

extern "C" {

uint32_t zrtDateFromYMD(int32_t iYear, int32_t iMonth, int32_t iDay) {
    if (iYear < 1 || iYear > 9999 || iMonth < 1 || iMonth > 12 || iDay < 1 ||
        iDay > daysInMonth(iYear, iMonth)) {
        return 0;
    }
    // a is 1 for January and February, which count as months 10 and 11 of the year before, so a
    // leap day ends its year. 2000-01-01 gives a = 1, y = 6799, m = 10 and day number 2451545.
    int32_t a = (14 - iMonth) / 12;
    int32_t y = iYear + 4800 - a;
    int32_t m = iMonth + 12 * a - 3;
    return static_cast<uint32_t>(iDay + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 -
                                 32045);
}

void zrtDateToYMD(uint32_t ulJulian, int32_t* lpiYear, int32_t* lpiMonth, int32_t* lpiDay) {
    int32_t y = 0, m = 0, d = 0;
    if (ulJulian >= kFirstDay && ulJulian <= kLastDay) {
        // Unsigned multiply-and-shift steps over a year that starts in March (so that the
        // leap day is the year's last): days to centuries, to years, to months.
        constexpr uint32_t kMarchOfYearZero = 1721120;
        // For 2451545, n1 is 2921703, century 19 and n2 145863, which give yearOfCentury 99 and
        // dayOfYear 306. That is past December, so the year is 1900 + 99 + 1 = 2000; n3 is 853059,
        // whose high half 13 less 12 is month 1 and whose low half 1091 gives day 1.
        const uint32_t n1 = 4 * (ulJulian - kMarchOfYearZero) + 3;
        const uint32_t century = n1 / 146097;
        const uint32_t n2 = (n1 % 146097) | 3;
        const uint64_t p2 = uint64_t(2939745) * n2;
        const uint32_t yearOfCentury = uint32_t(p2 >> 32);
        const uint32_t dayOfYear = uint32_t(p2) / 2939745 / 4;
        const uint32_t n3 = 2141 * dayOfYear + 197913;
        const bool afterDecember = dayOfYear >= 306;
        y = int32_t(100 * century + yearOfCentury + (afterDecember ? 1 : 0));
        m = int32_t(afterDecember ? (n3 >> 16) - 12 : n3 >> 16);
        d = int32_t((n3 & 0xFFFF) / 2141 + 1);
    }
    if (lpiYear != nullptr) *lpiYear = y;
    if (lpiMonth != nullptr) *lpiMonth = m;
    if (lpiDay != nullptr) *lpiDay = d;
}

uint32_t zrtDateFromText(const char* lpText) {
    if (lpText == nullptr) return 0;
    int32_t parts[3] = {0, 0, 0};
    static const int widths[3] = {4, 2, 2};
    const char* p = lpText;
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < widths[k]; ++i, ++p) {
            // The terminating null fails this test too, so a short text is not read past its end.
            if (*p < '0' || *p > '9') return 0;  // blanks and stray characters alike
            parts[k] = parts[k] * 10 + (*p - '0');
        }
    }
    // Digits that form no real date, such as 20230229, give 0 here.
    return zrtDateFromYMD(parts[0], parts[1], parts[2]);
}

const char* zrtDateToText(uint32_t ulJulian) {
    int32_t y, m, d;
    zrtDateToYMD(ulJulian, &y, &m, &d);
    // Year 0 comes back only for the blank date and numbers out of range, as real years start at
    // 1.
    if (y == 0) {
        for (int i = 0; i < 8; ++i) dateText[i] = ' ';
    } else {
        int32_t parts[3] = {y, m, d};
        static const int widths[3] = {4, 2, 2};
        char* p = dateText;
        for (int k = 0; k < 3; ++k) {
            // Filling from the right keeps leading zeros: year 33 becomes 0033.
            for (int i = widths[k] - 1; i >= 0; --i) {
                p[i] = static_cast<char>('0' + parts[k] % 10);
                parts[k] /= 10;
            }
            p += widths[k];
        }
    }
    dateText[8] = '\0';
    return dateText;
}

uint32_t zrtToday(void) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    return zrtDateFromYMD(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // extern "C"
