// The block-number text of memo and object fields: decimal digits, right-aligned behind
// spaces; all spaces or 0 means that the field refers to nothing.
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

}  // namespace dbf::format

#endif
