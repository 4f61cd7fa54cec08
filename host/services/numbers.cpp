// Numbers between text and values without locale machinery: parsing field text, and the
// right-aligned text of a field of given width and decimals (laid out by the format's rules:
// rounding half away from zero on the decimal digits, asterisks when the number does not
// fit).
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "driver/host_services.h"
#include "host/runtime.h"
#include "table/format/field_kind.h"

namespace {

std::string fieldText;  // the buffer the text conversions hand out

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The field text of a number laid out by the format's rules, or asterisks when it does not
// fit.
const char* fieldTextOf(bool fits) {
    if (!fits) std::memset(fieldText.data(), '*', fieldText.size());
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
    const int count = static_cast<int>(end - digits);
    fieldText.assign(uiLen, ' ');
    return fieldTextOf(dbf::format::layoutDigits(lValue < 0, digits, count, count, uiLen, uiDec,
                                                 reinterpret_cast<uint8_t*>(fieldText.data())));
}

const char* Float2Psz(const DBFVALUE* lpValue, uint32_t uiLen, uint32_t uiDec) {
    if (lpValue != nullptr && lpValue->uiType == DBF_T_INTEGER) {
        return zrtIntToText(static_cast<int32_t>(lpValue->ulValue), uiLen, uiDec);
    }
    // The shortest text that reads back as the same double: 2.675 rounds as the decimal
    // 2.675 that its user wrote, not as the binary 2.67499999...
    fieldText.assign(uiLen, ' ');
    return fieldTextOf(dbf::format::encodeNumber(zrtValueDouble(lpValue), uiLen, uiDec,
                                                 reinterpret_cast<uint8_t*>(fieldText.data())));
}

}  // extern "C"
