/*
 * Turns bytes into base64 text and back by regrouping 8-bit and 6-bit units, with kAlphabet giving
 * the character for each 6-bit value and valueOf going the other way.
 */
#include "cli/base64.h"

namespace zdbf {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64Encode(const uint8_t* bytes, size_t n) {
    std::string out;
    // Four characters for each started group of three bytes: n = 4 gives 8.
    out.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t word = uint32_t(bytes[i]) << 16 |
                              (i + 1 < n ? uint32_t(bytes[i + 1]) << 8 : 0) |
                              (i + 2 < n ? uint32_t(bytes[i + 2]) : 0);
        out += kAlphabet[word >> 18 & 63];
        out += kAlphabet[word >> 12 & 63];
        out += i + 1 < n ? kAlphabet[word >> 6 & 63] : '=';
        out += i + 2 < n ? kAlphabet[word & 63] : '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // One leftover character carries only 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    uint32_t word = 0;
    int bits = 0;
    for (char c : text) {
        const int v = valueOf(c);
        if (v < 0) return std::nullopt;
        word = word << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The cast drops higher bits already output. "TWE" holds 18 bits: two bytes come out
            // and the last 2 bits are ignored.
            out.push_back(uint8_t(word >> bits));
        }
    }
    return out;
}

}  // namespace zdbf
