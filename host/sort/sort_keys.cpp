/*
 * Turns the key fields of a record into one byte string whose plain byte order is the wanted sort
 * order. The keys and the code page are set first; width() then gives the fixed length that
 * encode() fills for each record. Fields are written in key number order, so a later key matters
 * only when the earlier ones are equal.
 */
#include "host/sort/sort_keys.h"

#include <charconv>
#include <cstring>

#include "host/codepage/codepage.h"

namespace zrt::sort {

namespace {

bool isBlank(uint8_t b) {
    return b == ' ' || b == 0;
}

// The value of a number text, or false when the text is blank or no number (an overflow of
// asterisks, say): such keys sort lowest.
bool parseNumber(const uint8_t* text, uint32_t len, double& value) {
    uint32_t begin = 0, end = len;
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    // from_chars accepts no leading plus sign. A lone "+" leaves nothing and is no number.
    if (begin < end && text[begin] == '+') ++begin;
    if (begin == end) return false;
    for (uint32_t i = begin; i < end; ++i) {
        const uint8_t c = text[i];
        const bool ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E';
        if (!ok) return false;  // also keeps "nan" and "inf" out
    }
    const char* first = reinterpret_cast<const char*>(text) + begin;
    const char* last = reinterpret_cast<const char*>(text) + end;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // The whole text must be used up: "1-2" passes the character test, but parsing stops after the
    // 1. A value out of range, such as 1e999, is refused too.
    if (ec != std::errc() || ptr != last) return false;
    value += 0.0;  // -0 and 0 are the same number
    return true;
}

// Eight bytes whose byte order is the numeric order of the double.
void encodeDouble(double value, uint8_t* out) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Setting the top bit lifts positives above negatives; inverting negatives puts larger
    // magnitudes lower. The leading bytes become 3F FF for -2, 40 0F for -1 and BF F0 for 1.
    bits = (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
    for (int i = 7; i >= 0; --i) {
        out[i] = uint8_t(bits);
        bits >>= 8;
    }
}

}  // namespace

KeyEncoder::KeyEncoder(uint32_t keyCount) : keys_(keyCount) {
    setCodePage(1252);
}

bool KeyEncoder::define(uint32_t key, uint32_t offset, uint32_t len, uint32_t flags,
                        uint32_t recordLen) {
    // Subtracting after the offset test avoids the wrap that offset + len could have. With a
    // record of 100 and offset 90, a length of 11 is refused.
    if (key >= keys_.size() || len == 0 || offset > recordLen || len > recordLen - offset)
        return false;
    keys_[key] = KeySpec{offset, len, flags, true};
    return true;
}

bool KeyEncoder::setCodePage(uint32_t codePage) {
    const uint8_t* upper = codepage::upperTable(codePage);
    // The table is replaced before the page is checked, so a false result does not mean the former
    // one is still in place.
    std::memcpy(fold_.data(), upper, fold_.size());
    return codepage::known(codePage);
}

uint32_t KeyEncoder::width() const {
    uint32_t w = 0;
    for (const KeySpec& k : keys_) {
        if (!k.defined) continue;
        w += (k.flags & 2) ? kNumericWidth : k.len;
    }
    // Rounded up to whole words because keys are compared word by word.
    return (w + kWordSize - 1) / kWordSize * kWordSize;
}

void KeyEncoder::encode(const uint8_t* record, uint8_t* out) const {
    const uint8_t* start = out;
    for (const KeySpec& k : keys_) {
        if (!k.defined) continue;
        const uint8_t* field = record + k.offset;
        uint32_t n;
        if (k.flags & 2) {
            double value;
            if (parseNumber(field, k.len, value)) {
                // This leading 1 puts every number, even the most negative, above the all-zero key
                // of a text that is none.
                out[0] = 1;
                encodeDouble(value, out + 1);
            } else {
                std::memset(out, 0, kNumericWidth);
            }
            n = kNumericWidth;
        } else if (k.flags & 4) {
            for (uint32_t i = 0; i < k.len; ++i) out[i] = fold_[field[i]];
            n = k.len;
        } else {
            std::memcpy(out, field, k.len);
            n = k.len;
        }
        // Inverting the bytes reverses the order: 41 and 42 become BE and BD. Texts that are no
        // number then sort last.
        if (k.flags & 1)
            for (uint32_t i = 0; i < n; ++i) out[i] = uint8_t(~out[i]);
        out += n;
    }
    // The padding is the same for all records, so it never decides a comparison.
    std::memset(out, 0, width() - size_t(out - start));
}

}  // namespace zrt::sort
