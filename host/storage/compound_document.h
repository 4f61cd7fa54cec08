// One open compound file: its tree in memory, its share-mode lock and the transacted commit
// that replaces the file as a whole.
#ifndef ZEPHDBF_HOST_STORAGE_COMPOUND_DOCUMENT_H
#define ZEPHDBF_HOST_STORAGE_COMPOUND_DOCUMENT_H

#include <cstdint>
#include <memory>
#include <string>

#include "host/storage/cfb_tree.h"

namespace zrt::cfb {

// Results of the storage functions (0 is success).
enum : int32_t {
    kStgOk = 0,
    kStgInvalidFunction = int32_t(0x80030001),
    kStgFileNotFound = int32_t(0x80030002),
    kStgAccessDenied = int32_t(0x80030005),
    kStgNoMemory = int32_t(0x80030008),
    kStgInvalidPointer = int32_t(0x80030009),
    kStgWriteFault = int32_t(0x8003001D),
    kStgReadFault = int32_t(0x8003001E),
    kStgShareViolation = int32_t(0x80030020),
    kStgFileExists = int32_t(0x80030050),
    kStgInvalidName = int32_t(0x800300FC),
    kStgInvalidFlag = int32_t(0x800300FF),
    kStgMediumFull = int32_t(0x80030070),
    kStgFileCorrupt = int32_t(0x80030109),
    kStgInvalidHeader = int32_t(0x800300FB)
};

class Document {
  public:
    // Opens an existing file. Mode: STGM_READWRITE for changes; STGM_SHARE_EXCLUSIVE or
    // STGM_SHARE_DENY_NONE for sharing (deny-none when neither is given).
    static int32_t open(const std::string& path, uint32_t mode, std::shared_ptr<Document>& out);
    // Makes a new, empty file (replacing an existing one when STGM_CREATE is given and no one
    // else holds it), written at once so that the name exists and can be shared.
    static int32_t create(const std::string& path, uint32_t mode, std::shared_ptr<Document>& out);

    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Writes the whole tree as a new file beside the old one, flushes it to the disk and
    // renames it over the old one; a crash at any moment leaves the old file or the new one.
    int32_t commit();

    bool writable() const { return writable_; }
    // Notes a change of the tree; a commit without changes leaves the file alone, so that an
    // opener who only read never puts its older snapshot over another's commit.
    void markChanged() { changed_ = true; }
    const NodePtr& root() const { return root_; }

  private:
    Document() = default;
    int32_t lockAndCheck(int fd, const std::string& path);

    std::string path_;
    std::shared_ptr<SourceFile> file_;  // the file in place, holding the share lock
    bool writable_ = false;
    bool exclusive_ = false;
    bool changed_ = false;
    NodePtr root_;
};

// The share-mode lock of a store file: a write lock on its reserved byte for an exclusive
// open, a read lock for a shared one; refused at once when another open conflicts.
bool lockStoreFile(int fd, bool exclusive);

}  // namespace zrt::cfb

#endif
