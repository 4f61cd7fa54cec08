// The keys of a sort turned into one byte string per record whose plain byte order (memcmp)
// is the sort order: descending keys are inverted, case-insensitive keys folded, numeric keys
// encoded by value. Comparing records then needs no knowledge of the keys. The string is
// padded with zeros to whole eight-byte words, which compare as big-endian numbers: a sort
// meets long shared prefixes (equal cities before the names) and compares them a word at a
// time instead of a byte at a time.
#ifndef ZEPHDBF_HOST_SORT_SORT_KEYS_H
#define ZEPHDBF_HOST_SORT_SORT_KEYS_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zrt::sort {

struct KeySpec {
    uint32_t offset = 0;
    uint32_t len = 0;
    uint32_t flags = 0;
    bool defined = false;
};

constexpr uint32_t kWordSize = 8;

// Word `i` of an encoded key as a number whose order is the order of its eight bytes.
inline uint64_t keyWord(const uint8_t* key, uint32_t i) {
    uint64_t w;
    std::memcpy(&w, key + size_t(i) * kWordSize, kWordSize);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
}

// The order of two encoded keys of `words` words from word `first` on: below 0, 0 or above 0.
inline int compareKeys(const uint8_t* a, const uint8_t* b, uint32_t first, uint32_t words) {
    for (uint32_t i = first; i < words; ++i) {
        const uint64_t x = keyWord(a, i), y = keyWord(b, i);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

class KeyEncoder {
  public:
    // A numeric key takes a tag byte (blank or a number) and eight bytes of its value.
    static constexpr uint32_t kNumericWidth = 9;

    explicit KeyEncoder(uint32_t keyCount);

    // False when the key number or its place does not fit the record.
    bool define(uint32_t key, uint32_t offset, uint32_t len, uint32_t flags, uint32_t recordLen);
    // The case folding of a code page for case-insensitive keys; false when it is unknown
    // (the letters of ASCII are then folded only).
    bool setCodePage(uint32_t codePage);

    // The length of every encoded key, a multiple of kWordSize; fixed once all keys are
    // defined.
    uint32_t width() const;
    // Writes the record's encoded key, width() bytes, to out.
    void encode(const uint8_t* record, uint8_t* out) const;

  private:
    std::vector<KeySpec> keys_;
    std::array<uint8_t, 256> fold_{};
};

}  // namespace zrt::sort

#endif
