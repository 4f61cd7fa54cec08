// The integers of the files: little-endian, as the table, DBT memo and store files keep them,
// and big-endian, as FPT memo files do.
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

// The big-endian 16-bit integer whose high byte is at p.
inline uint16_t getBig16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
// The big-endian 32-bit integer whose high byte is at p.
inline uint32_t getBig32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
// Stores the low 16 bits of v at p, high byte first.
inline void putBig16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
// Stores v at p, high byte first.
inline void putBig32(uint8_t* p, uint32_t v) {
    putBig16(p, v >> 16);
    putBig16(p + 2, v);
}

}  // namespace dbf::format

#endif
