// One open compound file: its tree in memory, its share-mode lock, the commit lock that lets
// several programs change one store in turn, and the transacted commit that replaces the file
// as a whole.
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
    kStgLockViolation = int32_t(0x80030021),
    kStgFileExists = int32_t(0x80030050),
    kStgInvalidName = int32_t(0x800300FC),
    kStgInvalidFlag = int32_t(0x800300FF),
    kStgMediumFull = int32_t(0x80030070),
    kStgNotCurrent = int32_t(0x80030101),
    kStgFileCorrupt = int32_t(0x80030109),
    kStgInvalidHeader = int32_t(0x800300FB)
};

// What the last failed call of this thread that opened, created, brought up to date or
// committed a document said beyond its result: the system's error code (0 when the failure
// was none of the system's) and a reason in words (empty when the result says it all).
struct Failure {
    uint32_t osError = 0;
    std::string why;
};
const Failure& lastFailure();
// Records a failure of the storage functions themselves and returns the result.
int32_t failWith(int32_t result, uint32_t osError, std::string why);

class Document {
  public:
    // Opens an existing file. Mode: STGM_READWRITE for changes; STGM_SHARE_EXCLUSIVE or
    // STGM_SHARE_DENY_NONE for sharing (deny-none when neither is given).
    static int32_t open(const std::string& path, uint32_t mode, std::shared_ptr<Document>& out);
    // Makes a new, empty file, written at once so that the name exists and can be shared.
    // An existing file or symbolic link of the name is refused (kStgFileExists), also one that
    // appears while the file is written; with STGM_CREATE it is replaced when no one else
    // holds it (a link itself, never the file it leads to).
    static int32_t create(const std::string& path, uint32_t mode, std::shared_ptr<Document>& out);

    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Writes the whole tree as a new file beside the old one, flushes it to the disk and
    // renames it over the old one; a crash at any moment leaves the old file or the new one.
    // The commit holds the commit lock (taking it for itself when lockForUpdate has not) and
    // never puts its tree over another program's commit: kStgNotCurrent when someone has
    // committed since this tree was read. Without changes it leaves the file alone and
    // succeeds, also for a document opened for reading.
    int32_t commit();

    // Takes the commit lock of the store, waiting while another program holds it, and brings
    // a tree without changes of its own up to the file as it is now, so that a change made
    // next and committed before unlockUpdate merges with every other program's commits.
    // kStgNotCurrent when the tree holds changes and another program has committed since it
    // was read; kStgAccessDenied for a document opened for reading; kStgLockViolation when
    // the lock is still held by someone else after a long wait.
    int32_t lockForUpdate();
    // Gives the commit lock up (nothing when it is not held).
    void unlockUpdate();
    // Drops the changes since the last commit: the tree is the file as it is now. When the
    // file cannot be read again the changes are dropped all the same: the tree is read again
    // before it next changes (lockForUpdate) or is brought up to date, and they never reach
    // the file.
    int32_t revert();
    // Brings a tree without changes of its own up to the file as it is now (a reader of a
    // shared store sees what others committed since); a tree with changes stays as it is.
    int32_t refresh();

    bool writable() const { return writable_; }
    // Notes a change of the tree; a commit without changes leaves the file alone, so that an
    // opener who only read never puts its older snapshot over another's commit.
    void markChanged() { changed_ = true; }
    const NodePtr& root() const { return root_; }

  private:
    Document() = default;
    // True when the name still leads to the file the tree was read from.
    bool current() const;
    // Reads the file the name leads to now into the tree, keeping the root's node and the
    // nodes of the root's streams, so that storages and streams open on them stay valid.
    int32_t reload();
    int32_t takeCommitLock();

    std::string path_;
    std::shared_ptr<SourceFile> file_;  // the file in place, holding the share lock
    bool writable_ = false;
    bool exclusive_ = false;
    bool changed_ = false;
    bool dropped_ = false;       // a revert could not read the file again: the tree is void
    bool mustNotExist_ = false;  // a create whose first commit must not replace any file
    // While the commit lock is held: the descriptor that holds it on the file it was taken on,
    // and the file a commit has put in place since, which holds it too.
    int lockFd_ = -1;
    std::shared_ptr<SourceFile> lockedCommit_;
    NodePtr root_;
};

}  // namespace zrt::cfb

#endif
