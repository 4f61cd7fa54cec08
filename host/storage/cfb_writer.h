// Writing a tree as a complete compound file.
#ifndef ZEPHDBF_HOST_STORAGE_CFB_WRITER_H
#define ZEPHDBF_HOST_STORAGE_CFB_WRITER_H

#include <vector>

#include "host/storage/cfb_tree.h"

namespace zrt::cfb {

enum class WriteResult { kOk, kTooLarge, kIoError, kNoMemory };

// Where a large stream was written: its first sector (its sectors follow one another).
struct Placement {
    Node* node;
    uint32_t firstSector;
};

// Writes the tree from the start of the (empty) file of the descriptor: header, FAT (with
// DIFAT sectors when it outgrows the header), directory as an all-black balanced tree per
// storage, mini FAT and mini stream for streams below 4096 bytes, then the large streams,
// each in one run of sectors (copied from their source file when not in memory). The file
// ends on a whole sector. On kIoError errno is set. *placed (when given) learns where each
// large stream went.
WriteResult writeCompoundFile(int fd, Node& root, std::vector<Placement>* placed);

}  // namespace zrt::cfb

#endif
