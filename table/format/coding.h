// Little-endian integers, as every integer of the table, memo and store files is kept.
#ifndef ZEPHDBF_TABLE_FORMAT_CODING_H
#define ZEPHDBF_TABLE_FORMAT_CODING_H

#include <cstdint>

namespace dbf::format {

// The 16-bit integer whose low byte is at p.
inline uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
// The 32-bit integer whose low byte is at p.
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Stores the low 16 bits of v at p, low byte first.
inline void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Stores v at p, low byte first.
inline void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

}  // namespace dbf::format

#endif
