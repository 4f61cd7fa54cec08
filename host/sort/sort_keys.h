// The keys of a sort turned into one byte string per record whose plain byte order (memcmp)
// is the sort order: descending keys are inverted, case-insensitive keys folded, numeric keys
// encoded by value. Comparing records then needs no knowledge of the keys.
#ifndef ZEPHDBF_HOST_SORT_SORT_KEYS_H
#define ZEPHDBF_HOST_SORT_SORT_KEYS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrt::sort {

struct KeySpec {
    uint32_t offset = 0;
    uint32_t len = 0;
    uint32_t flags = 0;
    bool defined = false;
};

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

    // The length of every encoded key; fixed once all keys are defined.
    uint32_t width() const;
    // Writes the record's encoded key, width() bytes, to out.
    void encode(const uint8_t* record, uint8_t* out) const;

  private:
    std::vector<KeySpec> keys_;
    std::array<uint8_t, 256> fold_{};
};

}  // namespace zrt::sort

#endif
