// Numbers between text and values without locale machinery: parsing field text, and the
// right-aligned text of a field of given width and decimals (rounding half away from zero,
// asterisks when the number does not fit).
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "driver/host_services.h"
#include "host/runtime.h"

namespace {

std::string fieldText;  // the buffer the text conversions hand out

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

const char* asterisks(uint32_t len) {
    fieldText.assign(len, '*');
    return fieldText.c_str();
}

// Lays out sign, integer digits and decimals right-aligned in len characters. `digits` holds
// the number's decimal digits with `point` of them before the decimal point (point may be
// <= 0 or beyond the digits' end: the missing places are zeros).
const char* layout(bool negative, const char* digits, int count, int point, uint32_t len,
                   uint32_t dec) {
    int intDigits = point > 0 ? point : 0;
    // Even without sign and leading zero, a text of more places than the field cannot fit.
    if (static_cast<uint64_t>(intDigits) > len || (dec > 0 && uint64_t(dec) + 1 > len)) {
        return asterisks(len);
    }
    auto digitAt = [&](int i) { return i >= 0 && i < count ? digits[i] : '0'; };
    // places[0] takes a carry; then the integer digits, then the decimals.
    static std::string places;
    int n = intDigits + static_cast<int>(dec);
    places.assign(static_cast<size_t>(n) + 1, '0');
    for (int i = 0; i < n; ++i) places[static_cast<size_t>(i) + 1] = digitAt(point - intDigits + i);
    if (digitAt(point + static_cast<int>(dec)) >= '5') {  // half away from zero
        for (int i = n; i >= 0; --i) {
            char& c = places[static_cast<size_t>(i)];
            if (c != '9') {
                ++c;
                break;
            }
            c = '0';
        }
    }
    int intStart = 0;
    while (intStart <= intDigits && places[static_cast<size_t>(intStart)] == '0') ++intStart;
    int intLen = intDigits + 1 - intStart;
    if (intLen == 0 && places.find_first_not_of('0') == std::string::npos) negative = false;
    // A number below 1 shows its leading zero where the field has room for it: "0.50", ".50".
    uint64_t bare = uint64_t(negative) + uint64_t(intLen) + (dec > 0 ? uint64_t(dec) + 1 : 0);
    bool leadingZero = intLen == 0 && (bare + 1 <= len || dec == 0);
    uint64_t width = bare + (leadingZero ? 1 : 0);
    if (width > len) return asterisks(len);
    fieldText.assign(len, ' ');
    char* out = fieldText.data() + (len - width);
    if (negative) *out++ = '-';
    if (leadingZero) *out++ = '0';
    for (int i = intStart; i <= intDigits; ++i) *out++ = places[static_cast<size_t>(i)];
    if (dec > 0) {
        *out++ = '.';
        for (uint32_t i = 0; i < dec; ++i) *out++ = places[static_cast<size_t>(intDigits) + 1 + i];
    }
    return fieldText.c_str();
}

// Exact powers of ten a double holds.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;
constexpr uint64_t kMaxExactMantissa = uint64_t(1) << 53;

// The common field text "digits[.digits]", up to the end, a blank or a NUL, read without the
// general parser: a mantissa a double holds exactly, divided by an exact power of ten, is
// the correctly rounded value, the same the general parser gives. False for any other text.
bool parsePlainDecimal(const char* p, const char* end, double* value) {
    uint64_t mantissa = 0;
    int digits = 0, decimals = -1;
    for (; p < end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + uint64_t(c - '0');
            if (++digits > 18) return false;
            if (decimals >= 0) ++decimals;
        } else if (c == '.' && decimals < 0) {
            decimals = 0;
        } else if (c == '\0' || isBlank(c)) {
            break;
        } else {
            return false;
        }
    }
    if (digits == 0 || mantissa >= kMaxExactMantissa || decimals > kMaxExactPower) return false;
    *value = decimals > 0 ? double(mantissa) / kPowersOfTen[decimals] : double(mantissa);
    return true;
}

// The text of a number that has no more than `dec` decimals and 15 significant digits, the
// most a double tells apart: the decimal m / 10^dec that reads back as d is then its
// shortest text too, and needs no rounding. Laid out as layout() would, straight from m's
// digits. False when d is no such number (layout() takes it).
bool layoutShortDecimal(double d, uint32_t len, uint32_t dec, const char** text) {
    if (dec > 15 || d == 0.0) return false;
    const double scaled = std::fabs(d) * kPowersOfTen[dec];
    if (!(scaled < 1e15)) return false;
    const uint64_t rounded = uint64_t(scaled + 0.5);  // the check below vouches for it
    if (rounded == 0 || double(rounded) / kPowersOfTen[dec] != std::fabs(d)) return false;
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), rounded);
    const int count = static_cast<int>(end - digits);
    const int point = count - static_cast<int>(dec);  // digits before the decimal point
    const uint64_t intLen = point > 0 ? uint64_t(point) : 0;
    const bool negative = d < 0;
    const uint64_t bare = uint64_t(negative) + intLen + (dec > 0 ? uint64_t(dec) + 1 : 0);
    const bool leadingZero = intLen == 0 && (bare + 1 <= len || dec == 0);
    const uint64_t width = bare + (leadingZero ? 1 : 0);
    if (width > len) {
        *text = asterisks(len);
        return true;
    }
    fieldText.assign(len, ' ');
    char* out = fieldText.data() + (len - width);
    if (negative) *out++ = '-';
    if (leadingZero) *out++ = '0';
    std::memcpy(out, digits, intLen);
    out += intLen;
    if (dec > 0) {
        *out++ = '.';
        for (int i = point; i < count; ++i) *out++ = i < 0 ? '0' : digits[i];
    }
    *text = fieldText.c_str();
    return true;
}

}  // namespace

extern "C" {

void zrtNumFromText(const char* lpText, uint32_t n, uint32_t uiLen, uint32_t uiDec,
                    DBFVALUE* lpResult) {
    double value = 0.0;
    const char* p = lpText;
    const char* end = lpText == nullptr ? nullptr : lpText + n;
    if (p != nullptr) {
        while (p < end && isBlank(*p)) ++p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+')) {
            negative = *p == '-';
            ++p;
            while (p < end && isBlank(*p)) ++p;
        }
        double parsed = 0.0;
        if (parsePlainDecimal(p, end, &parsed)) {
            value = negative ? -parsed : parsed;
        } else {
            const char* stop = p;
            while (stop < end && *stop != '\0' && !isBlank(*stop)) ++stop;
            auto [last, ec] = std::from_chars(p, stop, parsed);
            // Texts that overflow a double, "inf" and "nan" hold no number of a field.
            if (ec == std::errc() && last != p && std::isfinite(parsed)) {
                value = negative ? -parsed : parsed;
            }
        }
    }
    zrtValueNumber(lpResult, value, uiLen, uiDec);
}

int32_t zrtIntFromText(const char* lpText, uint32_t n) {
    if (lpText == nullptr) return 0;
    const char* p = lpText;
    const char* end = lpText + n;
    while (p < end && isBlank(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // saturate
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

int32_t zrtNumToInt(const DBFVALUE* lpValue) {
    if (lpValue == nullptr) return 0;
    if (lpValue->uiType == DBF_T_INTEGER) return static_cast<int32_t>(lpValue->ulValue);
    double d = zrtValueDouble(lpValue);
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);  // truncates toward zero
}

const char* zrtIntToText(int32_t lValue, uint32_t uiLen, uint32_t uiDec) {
    char digits[16];
    int64_t magnitude = lValue < 0 ? -int64_t(lValue) : int64_t(lValue);
    auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), magnitude);
    int count = static_cast<int>(end - digits);
    return layout(lValue < 0, digits, count, count, uiLen, uiDec);
}

const char* Float2Psz(const DBFVALUE* lpValue, uint32_t uiLen, uint32_t uiDec) {
    if (lpValue != nullptr && lpValue->uiType == DBF_T_INTEGER) {
        return zrtIntToText(static_cast<int32_t>(lpValue->ulValue), uiLen, uiDec);
    }
    double d = zrtValueDouble(lpValue);
    if (!std::isfinite(d)) return asterisks(uiLen);
    const char* text = nullptr;
    if (layoutShortDecimal(d, uiLen, uiDec, &text)) return text;
    // The shortest text that reads back as the same double: 2.675 rounds as the decimal
    // 2.675 that its user wrote, not as the binary 2.67499999...
    char buf[40];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof(buf), std::fabs(d), std::chars_format::scientific);
    // buf: d[.ddd]e±xx
    char digits[24];
    int count = 0;
    const char* p = buf;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    return layout(d < 0, digits, count, exponent + 1, uiLen, uiDec);
}

}  // extern "C"
