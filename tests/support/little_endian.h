// Little-endian header fields put into a table's bytes, for the tests that build files by hand.
#ifndef ZEPHDBF_TESTS_SUPPORT_LITTLE_ENDIAN_H
#define ZEPHDBF_TESTS_SUPPORT_LITTLE_ENDIAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zt {

inline void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

}  // namespace zt

#endif
