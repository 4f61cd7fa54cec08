// The block number of memo and object fields: decimal digits, right-aligned behind spaces;
// all spaces or 0 means that the field refers to nothing. Tables of the 0x30 family keep it in
// their 4-byte memo fields as a little-endian integer instead.
#ifndef ZEPHDBF_TABLE_FORMAT_BLOCK_NUMBER_H
#define ZEPHDBF_TABLE_FORMAT_BLOCK_NUMBER_H

#include <cstdint>

namespace dbf::format {

// The number a field of len bytes holds: leading spaces skipped, then digits up to the first
// other byte within the first ten (leading zeros allowed). A number past 32 bits gives
// UINT32_MAX, which lies past any file.
uint32_t readBlockNumber(const uint8_t* field, uint32_t len);
// Writes n right-aligned into a field of len bytes; 0 gives spaces only.
void writeBlockNumber(uint8_t* field, uint32_t len, uint32_t n);

// How a field holds its block number.
enum class BlockNumberForm { kText, kBinary };
// The form of a memo-kind field of `width` bytes in a table of this version byte.
BlockNumberForm blockNumberForm(uint8_t tableVersion, uint32_t width);
uint32_t readBlockNumber(const uint8_t* field, uint32_t len, BlockNumberForm form);
void writeBlockNumber(uint8_t* field, uint32_t len, uint32_t n, BlockNumberForm form);

}  // namespace dbf::format

#endif
