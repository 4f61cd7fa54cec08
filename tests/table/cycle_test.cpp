// A table made, filled, closed and opened again is byte for byte the file the format
// prescribes; and the date bytes of the header for given days.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "support/little_endian.h"
#include "table_image.h"

// The clock of this test program: the host's date service reads it, so that a header can be
// written on any day. 0 means the real time.
namespace {
std::atomic<time_t> fakeNow{0};
}
extern "C" time_t time(time_t* out) noexcept {
    time_t now = fakeNow.load();
    if (now == 0) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (out != nullptr) *out = now;
    return now;
}

namespace {

using zt::put16;

// The file the format prescribes for these fields and records, written today.
std::vector<uint8_t> reference(const std::vector<zt::FieldSpec>& fields,
                               const std::vector<std::string>& records) {
    uint32_t n = uint32_t(fields.size());
    uint32_t hlen = 32 * n + 34, rlen = 1;
    for (const zt::FieldSpec& f : fields) rlen += f.len;
    std::vector<uint8_t> b(hlen, 0);
    int32_t y, m, d;
    zrtDateToYMD(zrtToday(), &y, &m, &d);
    b[0] = 0x03;
    b[1] = uint8_t(y - 1900), b[2] = uint8_t(m), b[3] = uint8_t(d);
    b[4] = uint8_t(records.size());
    put16(b, 8, hlen);
    put16(b, 10, rlen);
    b[29] = 3;  // ANSI, code page 1252: the host's defaults
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* p = &b[32 + 32 * i];
        std::memcpy(p, fields[i].name.data(), fields[i].name.size());
        p[11] = uint8_t(fields[i].type);
        p[16] = uint8_t(fields[i].len);
        p[17] = uint8_t(fields[i].dec);
    }
    b[32 + 32 * n] = 0x0D;
    for (const std::string& r : records) b.insert(b.end(), r.begin(), r.end());
    b.push_back(0x1A);
    return b;
}

TEST(Cycle, CreateFillCloseReopenIsByteIdentical) {
    zt::TempDir dir;
    std::string path = dir.file("CYCLE.DBF");
    std::vector<zt::FieldSpec> fields = {
        {"CODE", 'C', 6}, {"PRICE", 'N', 7, 2}, {"DAY", 'D', 8}, {"OK", 'L', 1}};
    AREA* lpa = zt::createTable(path, fields);
    ASSERT_NE(lpa, nullptr);
    const char* codes[] = {"A1", "B22", "C333"};
    const double prices[] = {1.5, -20.25, 1234.5};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, 0), 0);
        ASSERT_EQ(zt::putString(lpa, 0, codes[i]), 0);
        ASSERT_EQ(zt::putNumber(lpa, 1, prices[i], 7, 2), 0);
        DBFVALUE v{};
        zrtValueDate(&v, zrtDateFromYMD(2024, 1, 10 + i));
        ASSERT_EQ(zt::call<DBFM_FIELDVALUE>(lpa, SLOT_PUTVALUE, 2u, &v), 0);
        zrtValueLogical(&v, i != 1);
        ASSERT_EQ(zt::call<DBFM_FIELDVALUE>(lpa, SLOT_PUTVALUE, 3u, &v), 0);
    }
    zt::closeArea(lpa);

    std::vector<uint8_t> want = reference(
        fields, {" A1       1.5020240110T", " B22    -20.2520240111F", " C333  1234.5020240112T"});
    std::vector<uint8_t> got = zt::readFile(path);
    EXPECT_EQ(got, want);

    // Opening, reading and closing again changes nothing.
    lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(timg::go(lpa, 3), 0);
    EXPECT_EQ(timg::text(lpa, 0), "C333");
    zt::closeArea(lpa);
    EXPECT_EQ(zt::readFile(path), want);
}

// The header keeps the years since 1900, the month and the day.
TEST(Cycle, DateBytesOfTheLastUpdate) {
    struct Case {
        int year, month, day;
        uint8_t bytes[3];
    } cases[] = {
        {2005, 1, 2, {105, 1, 2}}, {1999, 12, 31, {99, 12, 31}}, {2100, 3, 1, {200, 3, 1}}};
    zt::TempDir dir;
    for (const Case& c : cases) {
        std::tm day{};
        day.tm_year = c.year - 1900;
        day.tm_mon = c.month - 1;
        day.tm_mday = c.day;
        day.tm_hour = 12;
        day.tm_isdst = -1;
        fakeNow = mktime(&day);
        std::remove(dir.file("DAY.DBF").c_str());
        AREA* lpa = zt::createTable(dir.file("DAY.DBF"), {{"A", 'C', 1}});
        fakeNow = 0;
        ASSERT_NE(lpa, nullptr);
        zt::closeArea(lpa);
        std::vector<uint8_t> b = zt::readFile(dir.file("DAY.DBF"));
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 1, b.begin() + 4),
                  std::vector<uint8_t>(c.bytes, c.bytes + 3))
            << c.year;
    }
}

}  // namespace
