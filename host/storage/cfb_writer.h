// Writing a tree as a complete compound file.
#ifndef ZEPHDBF_HOST_STORAGE_CFB_WRITER_H
#define ZEPHDBF_HOST_STORAGE_CFB_WRITER_H

#include "host/storage/cfb_tree.h"

namespace zrt::cfb {

enum class WriteResult { kOk, kTooLarge, kIoError, kNoMemory };

// Writes the tree from the start of the (empty) file of the descriptor: header, FAT (with
// DIFAT sectors when it outgrows the header), directory as an all-black balanced tree per
// storage, mini FAT and mini stream for streams below 4096 bytes, then the large streams,
// each in one run of sectors. The file ends on a whole sector. On kIoError errno is set.
WriteResult writeCompoundFile(int fd, const Node& root);

}  // namespace zrt::cfb

#endif
