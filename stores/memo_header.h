// What the memo routines share about the memo file's header and its next free block.
#ifndef ZEPHDBF_STORES_MEMO_HEADER_H
#define ZEPHDBF_STORES_MEMO_HEADER_H

#include <cstdint>

#include "driver/internal.h"
#include "table/format/memo_layout.h"

namespace dbf {

// The first block an append may use in memo file h of `size` bytes: past the file's end, and
// not before the block its header names. False when the header cannot be read.
bool memoFirstFreeBlock(const format::MemoLayout& layout, int32_t h, uint64_t size,
                        uint64_t* block);

}  // namespace dbf

#endif
