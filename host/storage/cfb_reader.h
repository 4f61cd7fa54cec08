// Reading a compound file into its tree, refusing anything damaged or hostile.
#ifndef ZEPHDBF_HOST_STORAGE_CFB_READER_H
#define ZEPHDBF_HOST_STORAGE_CFB_READER_H

#include <cstdint>
#include <string>

#include "host/storage/cfb_tree.h"

namespace zrt::cfb {

enum class ReadResult { kOk, kNotCompound, kDamaged, kIoError, kNoMemory };

// Reads the directory of the file (fileSize bytes) into a tree. Small streams are read into
// memory; large ones keep their sectors in the file (read when used). Every chain is checked
// (sectors inside the file, no sector used twice, lengths that match the sizes), every
// directory entry is reached at most once, names are checked; memory stays bounded by the
// file's size. On failure *why says what was wrong.
ReadResult readCompoundFile(const std::shared_ptr<SourceFile>& file, uint64_t fileSize,
                            NodePtr& root, std::string* why);

}  // namespace zrt::cfb

#endif
