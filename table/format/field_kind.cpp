#include "table/format/field_kind.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "driver/dbf.h"
#include "table/format/coding.h"

namespace dbf::format {

namespace {

// clang-format off
constexpr FieldKind kFieldKinds[] = {
    // letter host type       fixed min  max    dec    memo   store  name
    {'C', DBF_T_STRING,  0,  1,  0xFFFF, false, false, false, "character", Coding::kText},
    {'N', DBF_T_NUMBER,  0,  1,  0xFF,   true,  false, false, "numeric", Coding::kNumber},
    {'F', DBF_T_NUMBER,  0,  1,  0xFF,   true,  false, false, "float", Coding::kNumber},
    {'D', DBF_T_DATE,    8,  8,  8,      false, false, false, "date", Coding::kDate},
    {'L', DBF_T_LOGICAL, 1,  1,  1,      false, false, false, "logical", Coding::kLogical},
    {'M', DBF_T_MEMO,    10, 10, 10,     false, true,  false, "memo", Coding::kBlockText},
    {'O', DBF_T_OBJECT,  10, 10, 10,     false, false, true,  "object", Coding::kBlockText},
};

// Level-4 and FPT-memo tables: blobs in the memo file, named by the usual block-number text.
constexpr FieldKind kBlockKinds[] = {
    {'B', DBF_T_MEMO,    10, 10, 10,     false, true,  false, "binary", Coding::kBlockText},
    {'G', DBF_T_MEMO,    10, 10, 10,     false, true,  false, "general", Coding::kBlockText},
    {'P', DBF_T_MEMO,    10, 10, 10,     false, true,  false, "picture", Coding::kBlockText},
};

// The extended layout: binary numbers and block numbers, variable fields, the null flags.
constexpr FieldKind kExtendedKinds[] = {
    {'M', DBF_T_MEMO,    4,  4,  4,      false, true,  false, "memo", Coding::kBlockBinary},
    {'G', DBF_T_MEMO,    4,  4,  4,      false, true,  false, "general", Coding::kBlockBinary},
    {'P', DBF_T_MEMO,    4,  4,  4,      false, true,  false, "picture", Coding::kBlockBinary},
    {'I', DBF_T_INTEGER, 4,  4,  4,      false, false, false, "integer", Coding::kInteger},
    {'B', DBF_T_NUMBER,  8,  8,  8,      false, false, false, "double", Coding::kDouble},
    {'Y', DBF_T_NUMBER,  8,  8,  8,      false, false, false, "currency", Coding::kCurrency},
    {'T', DBF_T_DATE,    8,  8,  8,      false, false, false, "date-time", Coding::kDateTime},
    {'V', DBF_T_STRING,  0,  1,  254,    false, false, false, "varchar", Coding::kVariable},
    {'Q', DBF_T_STRING,  0,  1,  254,    false, false, false, "varbinary", Coding::kVariable},
    {'0', DBF_T_NIL,     0,  1,  0xFF,   false, false, false, "null flags", Coding::kNullFlags},
};

// Level 7: ordered binary numbers and timestamps, blobs in its level-4 DBT memo file.
constexpr FieldKind kLevel7Kinds[] = {
    {'I', DBF_T_INTEGER, 4,  4,  4,      false, false, false, "integer", Coding::kOrderedInteger},
    {'+', DBF_T_INTEGER, 4,  4,  4,      false, false, false, "autoincrement", Coding::kOrderedInteger},
    {'O', DBF_T_NUMBER,  8,  8,  8,      false, false, false, "double", Coding::kOrderedDouble},
    {'@', DBF_T_DATE,    8,  8,  8,      false, false, false, "timestamp", Coding::kOrderedDateTime},
    {'B', DBF_T_MEMO,    10, 10, 10,     false, true,  false, "binary", Coding::kBlockText},
    {'G', DBF_T_MEMO,    10, 10, 10,     false, true,  false, "general", Coding::kBlockText},
};
// clang-format on

constexpr int kKeptDigits = 2 * 0xFF + 2;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

// "[+-]digits[.digits]" or "[+-].digits" and nothing else.
bool isPlainDecimal(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i])) {
            ++digits;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits > 0;
}

// Exact powers of ten a double holds.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A field's number as one pass over its bytes finds it: the text without the blanks around
// it, and (up to 19 digits) its digits as an integer with the count of decimals.
struct ScannedNumber {
    std::string_view text;
    uint64_t digits = 0;
    int count = 0;
    int decimals = 0;
    bool negative = false;
};

// False when the bytes hold no number: blank, the overflow asterisks, or anything but
// "[+-]digits[.digits]" / "[+-].digits" between the blanks.
bool scanNumber(std::string_view bytes, ScannedNumber* n) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    // Numbers stand right-aligned: their leading spaces go eight at a time.
    constexpr uint64_t kSpaces = 0x2020202020202020ull;
    for (uint64_t word; end - p >= 8; p += 8) {
        std::memcpy(&word, p, 8);
        if (const uint64_t other = word ^ kSpaces; other != 0) {
            p += (std::endian::native == std::endian::little ? std::countr_zero(other)
                                                             : std::countl_zero(other)) /
                 8;
            break;
        }
    }
    while (p != end && isBlank(*p)) ++p;
    while (end != p && (isBlank(end[-1]) || end[-1] == '\0')) --end;
    if (p == end) return false;
    n->text = std::string_view(p, size_t(end - p));
    n->negative = *p == '-';
    if (n->negative || *p == '+') ++p;
    // Kept in locals: stores through n could alias the bytes and slow the loop down.
    uint64_t digits = 0;
    const char* point = nullptr;
    const char* first = p;
    for (; p != end; ++p) {
        const unsigned d = unsigned(uint8_t(*p)) - unsigned('0');
        if (d < 10) {
            digits = digits * 10 + d;
        } else if (*p == '.' && point == nullptr) {
            point = p;
        } else {
            return false;
        }
    }
    n->digits = digits;
    n->count = int(end - first) - (point != nullptr ? 1 : 0);
    n->decimals = point != nullptr ? int(end - point - 1) : 0;
    return n->count > 0;
}

// The layout this driver and most others write for a field of `decimals` decimals: spaces,
// an optional '-', digits, and the point just before the last `decimals` bytes, all digits.
// One pass over the bytes with the point's place known, filling in what scanNumber would;
// false for any other layout, which scanNumber then takes (blanks, '+', exponents, the
// asterisks, a point elsewhere, trailing blanks).
bool scanFixedNumber(std::string_view bytes, uint32_t decimals, ScannedNumber* n) {
    const char* s = bytes.data();
    const size_t size = bytes.size();
    if (decimals >= size) return false;
    const size_t point = decimals > 0 ? size - decimals - 1 : size;
    size_t i = 0;
    while (i < point && s[i] == ' ') ++i;
    const size_t start = i;
    const bool negative = i < point && s[i] == '-';
    if (negative) ++i;
    uint64_t digits = 0;
    for (; i < point; ++i) {
        const unsigned d = unsigned(uint8_t(s[i])) - unsigned('0');
        if (d >= 10) return false;
        digits = digits * 10 + d;
    }
    if (decimals > 0) {
        if (s[point] != '.') return false;
        for (i = point + 1; i < size; ++i) {
            const unsigned d = unsigned(uint8_t(s[i])) - unsigned('0');
            if (d >= 10) return false;
            digits = digits * 10 + d;
        }
    }
    const int count = int(point - start) - (negative ? 1 : 0) + int(decimals);
    if (count == 0) return false;
    n->text = std::string_view(s + start, size - start);
    n->digits = digits;
    n->count = count;
    n->decimals = int(decimals);
    n->negative = negative;
    return true;
}

// The nearest double to a scanned number.
double numberOf(const ScannedNumber& n) {
    // Most fields hold at most 15 digits: m / 10^decimals with both exact in a double, which
    // the division rounds correctly, the double from_chars gives, at a fraction of its cost.
    if (n.count <= 15 && n.decimals <= 22) {
        const double number = double(n.digits) / kPowersOfTen[n.decimals];
        return n.negative ? -number : number;
    }
    // from_chars takes no plus sign.
    const std::string_view t = n.text.front() == '+' ? n.text.substr(1) : n.text;
    double number = 0;
    std::from_chars(t.data(), t.data() + t.size(), number);
    return number;
}

// A double with at most `decimals` decimals and 15 significant digits, the most a double
// tells apart, as the count m of 10^-decimals: the decimal m / 10^decimals that reads back as
// it is then its shortest text too. Found without the general formatting, which the common
// case of money amounts would otherwise pay for. False when the value is no such number.
bool scaledDecimal(double value, uint32_t decimals, uint64_t* scaled) {
    if (decimals > 15 || value == 0.0) return false;
    const double magnitude = std::fabs(value) * kPowersOfTen[decimals];
    if (!(magnitude < 1e15)) return false;
    const uint64_t rounded = uint64_t(magnitude + 0.5);  // the check below vouches for it
    if (rounded == 0 || double(rounded) / kPowersOfTen[decimals] != std::fabs(value)) return false;
    *scaled = rounded;
    return true;
}

// The shortest digits that read back as the double, with the place of the decimal point.
void shortestDigits(double value, char* digits, int* count, int* point) {
    char buf[40];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    // buf: d[.ddd]e±xx
    int n = 0;
    const char* p = buf;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    int exponent = 0;
    std::from_chars(p + 1 + (p + 1 < end && p[1] == '+' ? 1 : 0), end, exponent);
    *count = n;
    *point = exponent + 1;
}

}  // namespace

const FieldKind* fieldKindOfLetter(char letter) {
    for (const FieldKind& kind : kFieldKinds)
        if (kind.letter == letter) return &kind;
    return nullptr;
}

const FieldKind* fieldKindOf(char letter, TableFamily family) {
    switch (family) {
        case TableFamily::kStandard:
            break;
        case TableFamily::kLevel4:
        case TableFamily::kFptMemo:
            for (const FieldKind& kind : kBlockKinds)
                if (kind.letter == letter) return &kind;
            break;
        case TableFamily::kExtended:
            for (const FieldKind& kind : kExtendedKinds)
                if (kind.letter == letter) return &kind;
            // The object store is this driver's own: an extended table holds no object field.
            if (letter == 'O') return nullptr;
            break;
        case TableFamily::kLevel7:
            for (const FieldKind& kind : kLevel7Kinds)
                if (kind.letter == letter) return &kind;
            break;
    }
    return fieldKindOfLetter(letter);
}

const FieldKind* fieldKindOfHostType(uint32_t hostType, char letter) {
    const FieldKind* own = fieldKindOfLetter(letter);
    if (own != nullptr && own->hostType == hostType) return own;
    for (const FieldKind& kind : kFieldKinds)
        if (kind.hostType == hostType) return &kind;
    return nullptr;
}

const char* widthProblem(const FieldKind& kind, uint32_t length, uint32_t decimals) {
    if (length < kind.minLength || length > kind.maxLength) {
        switch (kind.letter) {
            case 'C':
                return "a character field is 1 to 65535 bytes long";
            case 'N':
            case 'F':
                return "a numeric field is 1 to 255 bytes long";
            case 'V':
            case 'Q':
                return "a variable field is 1 to 254 bytes long";
            default:
                return "the field's length is not the one its type always has";
        }
    }
    // A sign or a digit, the point and the decimals.
    if (kind.hasDecimals && decimals > 0 && decimals + 2 > length)
        return "more decimals than the length leaves room for";
    return nullptr;
}

const char* fieldNameProblem(std::string_view name) {
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    bool ok = !name.empty() && name.size() <= 10 && isLetter(name[0]);
    for (char c : name) ok = ok && (isLetter(c) || isDigit(c) || c == '_');
    return ok ? nullptr : "a field name is 1-10 letters, digits or _, first a letter";
}

std::string_view withoutTrailingSpaces(std::string_view bytes) {
    // Eight bytes a step: names and texts are mostly padding.
    constexpr uint64_t kSpaces = 0x2020202020202020ull;
    size_t n = bytes.size();
    for (uint64_t word; n >= 8; n -= 8) {
        std::memcpy(&word, bytes.data() + n - 8, 8);
        if (uint64_t other = word ^ kSpaces; other != 0) {
            const int spaces = std::endian::native == std::endian::little ? std::countl_zero(other)
                                                                          : std::countr_zero(other);
            return bytes.substr(0, n - size_t(spaces / 8));
        }
    }
    while (n > 0 && bytes[n - 1] == ' ') --n;
    return bytes.substr(0, n);
}

std::optional<std::string_view> decodeNumberView(std::string_view bytes) {
    ScannedNumber n;
    if (!scanNumber(bytes, &n)) return std::nullopt;
    return n.text;
}

std::optional<std::string_view> decodeNumberView(std::string_view bytes, uint32_t decimals) {
    ScannedNumber n;
    if (scanFixedNumber(bytes, decimals, &n)) return n.text;
    return decodeNumberView(bytes);
}

std::optional<std::string> decodeNumberText(std::string_view bytes) {
    const std::optional<std::string_view> t = decodeNumberView(bytes);
    if (!t) return std::nullopt;
    return std::string(*t);
}

std::optional<double> decodeNumber(std::string_view bytes) {
    ScannedNumber n;
    if (!scanNumber(bytes, &n)) return std::nullopt;
    return numberOf(n);
}

std::optional<double> decodeNumber(std::string_view bytes, uint32_t decimals) {
    ScannedNumber n;
    if (scanFixedNumber(bytes, decimals, &n) || scanNumber(bytes, &n)) return numberOf(n);
    return std::nullopt;
}

bool isValidDate(int32_t year, int32_t month, int32_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day <= kDays[month - 1]) return true;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && day == 29 && leap;
}

std::optional<CalendarDate> decodeDate(std::string_view bytes) {
    if (bytes.size() < 8) return std::nullopt;
    // All eight bytes are digits when each lies in 0x30-0x3F and stays there with 6 added
    // (no byte carries into the next once the first test holds).
    uint64_t word;
    std::memcpy(&word, bytes.data(), 8);
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull, kZeros = 0x3030303030303030ull;
    if ((word & kHigh) != kZeros || ((word + 0x0606060606060606ull) & kHigh) != kZeros)
        return std::nullopt;
    auto digit = [&](size_t i) { return int32_t(bytes[i] - '0'); };
    const int32_t year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    const int32_t month = digit(4) * 10 + digit(5);
    const int32_t day = digit(6) * 10 + digit(7);
    if (!isValidDate(year, month, day)) return std::nullopt;
    return CalendarDate{year, month, day};
}

std::optional<bool> decodeLogical(uint8_t byte) {
    switch (byte) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
            return true;
        case 'F':
        case 'f':
        case 'N':
        case 'n':
            return false;
        default:
            return std::nullopt;
    }
}

bool layoutDigits(bool negative, const char* digits, int count, int point, uint32_t length,
                  uint32_t decimals, uint8_t* field) {
    const int64_t intDigits = point > 0 ? point : 0;
    // Even without sign and leading zero, a text of more places than the field cannot fit.
    if (uint64_t(intDigits) > length || (decimals > 0 && uint64_t(decimals) + 1 > length))
        return false;
    auto digitAt = [&](int64_t i) { return i >= 0 && i < count ? digits[i] : '0'; };
    // places[0] takes a carry; then the integer digits, then the decimals.
    const int64_t n = intDigits + decimals;
    char small[600];
    std::string large;
    char* places = small;
    if (uint64_t(n) + 1 > sizeof small) {
        large.resize(size_t(n) + 1);
        places = large.data();
    }
    std::memset(places, '0', size_t(n) + 1);
    for (int64_t i = 0; i < n; ++i) places[i + 1] = digitAt(point - intDigits + i);
    if (digitAt(int64_t(point) + decimals) >= '5') {  // half away from zero
        for (int64_t i = n; i >= 0; --i) {
            if (places[i] != '9') {
                ++places[i];
                break;
            }
            places[i] = '0';
        }
    }
    int64_t intStart = 0;
    while (intStart <= intDigits && places[intStart] == '0') ++intStart;
    const int64_t intLen = intDigits + 1 - intStart;
    bool allZero = true;
    for (int64_t i = 0; i <= n; ++i) allZero = allZero && places[i] == '0';
    if (allZero) negative = false;
    // A number below 1 shows its leading zero where the field has room for it: "0.50", ".50".
    const uint64_t bare =
        uint64_t(negative) + uint64_t(intLen) + (decimals > 0 ? uint64_t(decimals) + 1 : 0);
    const bool leadingZero = intLen == 0 && (bare + 1 <= length || decimals == 0);
    const uint64_t width = bare + (leadingZero ? 1 : 0);
    if (width > length) return false;
    std::memset(field, ' ', length - width);
    uint8_t* out = field + (length - width);
    if (negative) *out++ = '-';
    if (leadingZero) *out++ = '0';
    for (int64_t i = intStart; i <= intDigits; ++i) *out++ = uint8_t(places[i]);
    if (decimals > 0) {
        *out++ = '.';
        for (uint32_t i = 0; i < decimals; ++i) *out++ = uint8_t(places[intDigits + 1 + i]);
    }
    return true;
}

namespace {

// The short way for most texts (an import's amounts): unsigned "digits[.digits]" with no more
// decimals than the field keeps, laid out as it stands since nothing rounds. False, with the
// field untouched, for any other text and for one too wide: the full way then decides.
bool layoutUnrounded(bool negative, std::string_view t, uint32_t length, uint32_t decimals,
                     uint8_t* field) {
    size_t i = 0;
    while (i < t.size() && t[i] == '0') ++i;
    const size_t intStart = i;
    while (i < t.size() && isDigit(t[i])) ++i;
    const size_t intLen = i - intStart;
    const bool digitBeforePoint = i > 0;
    size_t fracStart = i, fracLen = 0;
    if (i < t.size()) {
        if (t[i] != '.') return false;
        fracStart = ++i;
        while (i < t.size() && isDigit(t[i])) ++i;
        fracLen = i - fracStart;
        if (i < t.size()) return false;
    }
    if ((!digitBeforePoint && fracLen == 0) || fracLen > decimals) return false;
    bool zero = intLen == 0;
    for (size_t k = 0; zero && k < fracLen; ++k) zero = t[fracStart + k] == '0';
    if (zero) negative = false;
    // The same width, sign and leading zero as layoutDigits gives.
    const uint64_t bare = uint64_t(negative) + intLen + (decimals > 0 ? uint64_t(decimals) + 1 : 0);
    const bool leadingZero = intLen == 0 && (bare + 1 <= length || decimals == 0);
    const uint64_t width = bare + (leadingZero ? 1 : 0);
    if (width > length) return false;
    std::memset(field, ' ', length - width);
    uint8_t* out = field + (length - width);
    if (negative) *out++ = '-';
    if (leadingZero) *out++ = '0';
    std::memcpy(out, t.data() + intStart, intLen);
    out += intLen;
    if (decimals > 0) {
        *out++ = '.';
        std::memcpy(out, t.data() + fracStart, fracLen);
        std::memset(out + fracLen, '0', decimals - fracLen);
    }
    return true;
}

}  // namespace

NumberFit encodeNumberText(std::string_view text, uint32_t length, uint32_t decimals,
                           uint8_t* field) {
    std::string_view t = trimmed(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (layoutUnrounded(negative, t, length, decimals, field)) return NumberFit::Fits;
    // The significant digits, without leading zeros, and how many stand before the point.
    // Digits past the rounding digit of any field change nothing: they are not kept.
    char digits[kKeptDigits];
    int count = 0;
    int64_t point = 0;
    bool seenPoint = false, anyDigit = false;
    size_t i = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (isDigit(c)) {
            anyDigit = true;
            if (count == 0 && c == '0') {
                if (seenPoint) --point;  // a zero after the point moves the first digit right
                continue;
            }
            if (count < kKeptDigits) digits[count++] = c;
            if (!seenPoint) ++point;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return NumberFit::NotNumber;
    if (i < t.size()) {
        if (t[i] != 'e' && t[i] != 'E') return NumberFit::NotNumber;
        ++i;
        bool negativeExponent = false;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) negativeExponent = t[i++] == '-';
        if (i == t.size()) return NumberFit::NotNumber;
        int64_t exponent = 0;
        for (; i < t.size(); ++i) {
            if (!isDigit(t[i])) return NumberFit::NotNumber;
            // Beyond a million places every field is far exceeded or the number is zero.
            if (exponent < 1000000) exponent = 10 * exponent + (t[i] - '0');
        }
        point += negativeExponent ? -exponent : exponent;
    }
    if (count == 0) point = 0;  // zero: no digits, nothing to place
    if (point > int64_t(length)) return NumberFit::TooWide;
    if (point < -int64_t(length) - 2) {  // far below the last decimal: rounds to zero
        count = 0;
        point = 0;
    }
    if (!layoutDigits(negative, digits, count, int(point), length, decimals, field))
        return NumberFit::TooWide;
    return NumberFit::Fits;
}

std::string numberFitText(NumberFit fit, std::string_view text, uint32_t length) {
    switch (fit) {
        case NumberFit::Fits:
            return {};
        case NumberFit::NotNumber:
            return "not a number: '" + std::string(text) + "'";
        case NumberFit::TooWide:
            return "the number " + std::string(text) + " needs more than " +
                   std::to_string(length) + " characters";
    }
    return {};
}

// "00" to "99", for laying out two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Lays out scaled / 10^decimals (decimals up to 15) right-aligned with exactly `decimals`
// decimals; false (field untouched) when it needs more than `length` bytes. A number below
// one has its leading zero where there is room for it.
bool layoutScaled(bool negative, uint64_t scaled, uint32_t length, uint32_t decimals,
                  uint8_t* field) {
    // Laid out from the end of a run of spaces as long as the widest field of the kind, then
    // copied in eight-byte steps: no call for a field of a few bytes.
    constexpr uint32_t kRoom = 40;
    uint8_t text[kRoom];
    std::memset(text, ' ', kRoom);
    uint8_t* const end = text + kRoom;
    uint8_t* out = end;
    const auto pair = [&out](uint32_t v) {
        out -= 2;
        std::memcpy(out, kDigitPairs + 2 * v, 2);
    };
    uint64_t rest = scaled;
    uint32_t left = decimals;
    for (; left >= 2; left -= 2, rest /= 100) pair(uint32_t(rest % 100));
    if (left == 1) {
        *--out = uint8_t('0' + rest % 10);
        rest /= 10;
    }
    if (decimals > 0) *--out = '.';
    const uint8_t* const wholeEnd = out;
    for (; rest > UINT32_MAX; rest /= 100) pair(uint32_t(rest % 100));
    // The rest in 32 bits, where dividing by a constant is cheaper.
    auto whole = uint32_t(rest);
    for (; whole >= 100; whole /= 100) pair(whole % 100);
    if (whole >= 10) {
        pair(whole);
    } else if (whole > 0) {
        *--out = uint8_t('0' + whole);
    }
    const uint64_t bare = uint64_t(negative) + uint64_t(end - out);
    if (out == wholeEnd && (bare + 1 <= length || decimals == 0)) *--out = '0';
    if (negative) *--out = '-';
    if (uint64_t(end - out) > length) return false;
    if (length > kRoom) {
        std::memset(field, ' ', length - kRoom);
        field += length - kRoom;
        length = kRoom;
    }
    const uint8_t* from = end - length;
    if (length < 8) {
        for (uint32_t i = 0; i < length; ++i) field[i] = from[i];
        return true;
    }
    // Whole words, the last one overlapping the one before it.
    for (uint32_t i = 0; i + 8 < length; i += 8) std::memcpy(field + i, from + i, 8);
    std::memcpy(field + length - 8, from + length - 8, 8);
    return true;
}

bool encodeNumber(double value, uint32_t length, uint32_t decimals, uint8_t* field) {
    if (!std::isfinite(value)) return false;
    // The common case of money amounts: the digits are the field's, nothing to round.
    uint64_t scaled = 0;
    if (scaledDecimal(value, decimals, &scaled) &&
        layoutScaled(value < 0, scaled, length, decimals, field))
        return true;
    char digits[24];
    int count = 0, point = 0;
    shortestDigits(value, digits, &count, &point);
    if (value == 0.0) count = 0;
    return layoutDigits(value < 0, digits, count, point, length, decimals, field);
}

void encodeDate(const CalendarDate& date, uint8_t* field) {
    // A valid date's parts are never negative: two digits at a time from the pairs' table.
    const auto two = [](uint32_t v, uint8_t* at) {
        std::memcpy(at, kDigitPairs + 2 * (v % 100), 2);
    };
    const uint32_t year = uint32_t(date.year);
    two(year / 100, field);
    two(year, field + 2);
    two(uint32_t(date.month), field + 4);
    two(uint32_t(date.day), field + 6);
}

int32_t decodeInteger(const uint8_t* field) {
    return int32_t(get32(field));
}
void encodeInteger(int32_t value, uint8_t* field) {
    put32(field, uint32_t(value));
}

double decodeDouble(const uint8_t* field) {
    const uint64_t bits = uint64_t(get32(field)) | uint64_t(get32(field + 4)) << 32;
    return std::bit_cast<double>(bits);
}
void encodeDouble(double value, uint8_t* field) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    put32(field, uint32_t(bits));
    put32(field + 4, uint32_t(bits >> 32));
}

int64_t decodeCurrency(const uint8_t* field) {
    return int64_t(uint64_t(get32(field)) | uint64_t(get32(field + 4)) << 32);
}
void encodeCurrency(int64_t units, uint8_t* field) {
    put32(field, uint32_t(uint64_t(units)));
    put32(field + 4, uint32_t(uint64_t(units) >> 32));
}

std::string currencyText(int64_t units) {
    const bool negative = units < 0;
    // The magnitude of INT64_MIN is no int64.
    const uint64_t magnitude = negative ? 0 - uint64_t(units) : uint64_t(units);
    std::string digits = std::to_string(magnitude);
    if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
    digits.insert(digits.size() - 4, 1, '.');
    return negative ? "-" + digits : digits;
}

std::optional<int64_t> currencyOfText(std::string_view text) {
    // Laid out as a number of four decimals, then read digit by digit: never through a double.
    uint8_t field[32];
    if (encodeNumberText(text, sizeof field, 4, field) != NumberFit::Fits) return std::nullopt;
    const std::string_view laid =
        trimmed(std::string_view(reinterpret_cast<char*>(field), sizeof field));
    const bool negative = laid.front() == '-';
    uint64_t magnitude = 0;
    for (char c : laid) {
        if (!isDigit(c)) continue;
        if (magnitude > (UINT64_MAX - 9) / 10) return std::nullopt;
        magnitude = magnitude * 10 + uint64_t(c - '0');
    }
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (magnitude > limit) return std::nullopt;
    return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

int64_t dayNumberOf(const CalendarDate& date) {
    // The day number of the proleptic Gregorian calendar (noon-based Julian day).
    const int64_t a = (14 - date.month) / 12;
    const int64_t y = int64_t(date.year) + 4800 - a;
    const int64_t m = date.month + 12 * a - 3;
    return date.day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

std::optional<CalendarDate> dateOfDayNumber(int64_t day) {
    constexpr int64_t kFirst = 1721426;  // 0001-01-01
    constexpr int64_t kLast = 5373484;   // 9999-12-31
    if (day < kFirst || day > kLast) return std::nullopt;
    const int64_t a = day + 32044;
    const int64_t b = (4 * a + 3) / 146097;
    const int64_t c = a - 146097 * b / 4;
    const int64_t d = (4 * c + 3) / 1461;
    const int64_t e = c - 1461 * d / 4;
    const int64_t m = (5 * e + 2) / 153;
    return CalendarDate{int32_t(100 * b + d - 4800 + m / 10), int32_t(m + 3 - 12 * (m / 10)),
                        int32_t(e - (153 * m + 2) / 5 + 1)};
}

std::optional<DateTimeValue> decodeDateTime(const uint8_t* field) {
    const uint32_t day = get32(field);
    const uint32_t millisecond = get32(field + 4);
    if (day == 0 || day == 0x20202020u) return std::nullopt;  // blank: zeros or spaces
    const std::optional<CalendarDate> date = dateOfDayNumber(day);
    if (!date || millisecond >= kMillisecondsPerDay) return std::nullopt;
    return DateTimeValue{*date, millisecond};
}

void encodeDateTime(const std::optional<DateTimeValue>& value, uint8_t* field) {
    put32(field, value ? uint32_t(dayNumberOf(value->date)) : 0);
    put32(field + 4, value ? value->millisecond : 0);
}

namespace {

constexpr uint32_t kSign32 = 0x80000000u;
constexpr uint64_t kSign64 = 0x8000000000000000ull;

bool allZero(const uint8_t* field, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (field[i] != 0) return false;
    return true;
}

int32_t orderedInteger(const uint8_t* field) {
    return int32_t(getBig32(field) ^ kSign32);
}

}  // namespace

std::optional<int32_t> decodeOrderedInteger(const uint8_t* field) {
    if (allZero(field, 4)) return std::nullopt;
    return orderedInteger(field);
}

std::optional<double> decodeOrderedDouble(const uint8_t* field) {
    if (allZero(field, 8)) return std::nullopt;
    const uint64_t stored = uint64_t(getBig32(field)) << 32 | getBig32(field + 4);
    // A set top bit marks a positive number (its sign bit flipped), a clear one a negative
    // number with all of its bits inverted.
    const uint64_t bits = (stored & kSign64) != 0 ? stored ^ kSign64 : ~stored;
    return std::bit_cast<double>(bits);
}

std::optional<DateTimeValue> decodeOrderedDateTime(const uint8_t* field) {
    if (allZero(field, 8)) return std::nullopt;
    const int32_t day = orderedInteger(field);
    const int32_t millisecond = orderedInteger(field + 4);
    const std::optional<CalendarDate> date = dateOfDayNumber(day);
    if (!date || millisecond < 0 || uint32_t(millisecond) >= kMillisecondsPerDay)
        return std::nullopt;
    return DateTimeValue{*date, uint32_t(millisecond)};
}

std::optional<std::string_view> decodeVariable(std::string_view field, bool shorter) {
    if (!shorter || field.empty()) return field;
    const uint8_t length = uint8_t(field.back());
    if (length >= field.size()) return std::nullopt;
    return field.substr(0, length);
}

bool encodeVariable(std::string_view value, uint8_t* field, uint32_t length) {
    const size_t n = value.size() < length ? value.size() : length;
    std::memcpy(field, value.data(), n);
    if (n == length) return false;
    std::memset(field + n, 0, length - n);
    field[length - 1] = uint8_t(n);
    return true;
}

bool fieldBytesAllowed(const FieldKind& kind, std::string_view bytes) {
    const std::string_view t = trimmed(bytes);
    switch (kind.coding) {
        case Coding::kDateTime: {
            if (bytes.size() != 8) return false;
            const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
            const uint32_t day = get32(b);
            if (t.empty() || (day == 0 && get32(b + 4) == 0)) return true;
            return decodeDateTime(b).has_value();
        }
        case Coding::kOrderedDateTime: {
            if (bytes.size() != 8) return false;
            const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
            return allZero(b, 8) || decodeOrderedDateTime(b).has_value();
        }
        case Coding::kOrderedInteger:
        case Coding::kOrderedDouble:
        case Coding::kBlockBinary:
        case Coding::kInteger:
        case Coding::kDouble:
        case Coding::kCurrency:
        case Coding::kVariable:
        case Coding::kNullFlags:
            return true;
        default:
            break;
    }
    switch (kind.letter) {
        case 'N':
        case 'F':
            if (t.empty() || t.find_first_not_of('*') == std::string_view::npos) return true;
            return isPlainDecimal(t) && withoutTrailingSpaces(bytes).size() == bytes.size();
        case 'D':
            return t.empty() || (bytes.size() == 8 && decodeDate(bytes).has_value());
        case 'L':
            return bytes.size() == 1 && (bytes[0] == ' ' || bytes[0] == '?' ||
                                         decodeLogical(uint8_t(bytes[0])).has_value());
        case 'M':
        case 'O':
        case 'B':
        case 'G':
        case 'P':
            if (withoutTrailingSpaces(bytes).size() != bytes.size() && !t.empty()) return false;
            for (char c : t)
                if (!isDigit(c)) return false;
            return true;
        default:
            return true;
    }
}

}  // namespace dbf::format
