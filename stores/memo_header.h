// What the memo routines share about the memo file's header and its next free block.
#ifndef ZEPHDBF_STORES_MEMO_HEADER_H
#define ZEPHDBF_STORES_MEMO_HEADER_H

#include <cstdint>

#include "driver/internal.h"
#include "table/format/memo_layout.h"

namespace dbf {

// The layout of the area's memo file when the driver reads and writes it, else null: the
// level-3 one always, the level-4 one when the host asks for other software's layouts
// (ZRT_SET_OTHERLAYOUTS).
const format::MemoLayout* memoLayoutOf(const DBFAREA* a);

// The first block an append may use in memo file h of `size` bytes: past the file's end, and
// not before the block its header names. False when the header cannot be read.
bool memoFirstFreeBlock(const format::MemoLayout& layout, int32_t h, uint64_t size,
                        uint64_t* block);

}  // namespace dbf

#endif
