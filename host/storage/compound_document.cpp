// Opening, creating and committing a compound file on POSIX.
//
// The whole tree is read at open, so the file is never written until the root is committed;
// other openers keep their own snapshot. A commit writes a complete new file under a
// temporary name beside the old one, flushes it, takes the same locks on it and renames it
// over the old name, then flushes the folder: a reader of the name sees the old file or the
// new one, never a mix, whenever the process or the machine stops.
//
// Two locks live on bytes far past any data of the file (host/locks/share_mode.h):
//   share-mode byte (kShareLockOffset)        write lock: exclusive open; read lock: any other
//   commit byte (kShareLockOffset + 1)        write lock while a program brings the tree up to
//                                             date, changes it and commits (lockForUpdate)
// No other lock is placed on a store file. Both are open-file-description locks (they belong
// to the open file, not to the process, so two opens in one process exclude each other like
// two programs). A lock taken on a file that a commit has just renamed away guards nothing,
// so every lock is taken on the file the name leads to, checked after locking; a commit
// takes both locks on its new file before the rename, so that whoever opens the new name
// waits for the commit lock until the committer gives it up.
#include "host/storage/compound_document.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "driver/host_services.h"
#include "host/locks/byte_range.h"
#include "host/locks/range_locks.h"
#include "host/locks/share_mode.h"
#include "host/platform/platform.h"
#include "host/storage/cfb_reader.h"
#include "host/storage/cfb_writer.h"

namespace zrt::cfb {
namespace {

constexpr uint64_t kCommitLockOffset = locks::kShareLockOffset + 1;
// The commit lock is held for one commit; a wait this long means a stopped program.
constexpr uint32_t kCommitLockWaitMs = 30000;
constexpr int kOpenAttempts = 16;
constexpr const char* kTempMark = ".~";

thread_local Failure failure;

int32_t fromErrno(int e, int32_t otherwise) {
    int32_t r = otherwise;
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            r = kStgFileNotFound;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            r = kStgAccessDenied;
            break;
        case ENOMEM:
            r = kStgNoMemory;
            break;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            r = kStgMediumFull;
            break;
        case ENAMETOOLONG:
            r = kStgInvalidName;
            break;
        default:
            break;
    }
    return failWith(r, uint32_t(e), {});
}

int32_t inUse() {
    return failWith(kStgShareViolation, 0, "in use by another program");
}

int32_t droppedChanges() {
    return failWith(kStgNotCurrent, 0, "its changes were dropped, and it could not be read again");
}

int32_t stillCommitting() {
    return failWith(kStgLockViolation, 0, "another program keeps committing to it");
}

bool sameFile(int fd, const std::string& path) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files of commits whose process died (a crash mid-commit) are removed; those of
// living processes are left alone.
void removeStaleTemporaries(const std::string& path) {
    std::string folder = folderOf(path);
    std::string prefix = baseOf(path) + kTempMark;
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        char* end = nullptr;
        long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || pid == long(getpid()) || *end != '.') continue;
        if (kill(pid_t(pid), 0) == -1 && errno == ESRCH) unlink((folder + "/" + name).c_str());
    }
    closedir(d);
}

bool syncFolder(const std::string& path) {
    int dfd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    bool ok = fsync(dfd) == 0;
    close(dfd);
    return ok;
}

// Opens the file the name leads to and locks it with lock(fd, milliseconds it may wait);
// when a commit renamed another file over the name in between, the open is made again, for
// up to waitMs (0: a few times). *out is the descriptor; a lock held by someone else gives
// refused()'s result.
int32_t openLocked(const std::string& path, int flags,
                   const std::function<bool(int, uint32_t)>& lock, uint32_t waitMs,
                   int32_t (*refused)(), int* out) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (int attempt = 0;; ++attempt) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (waitMs == 0 ? attempt == kOpenAttempts : left.count() <= 0) return refused();
        int fd = platform().open(path, flags, locks::configuredLockStyle());
        if (fd < 0) return fromErrno(errno, kStgFileNotFound);
        if (!lock(fd, waitMs == 0 ? 0 : uint32_t(left.count()))) {
            int e = errno;
            platform().close(fd);
            return e == EBUSY || e == EAGAIN ? refused() : fromErrno(e, kStgReadFault);
        }
        if (sameFile(fd, path)) {
            *out = fd;
            return kStgOk;
        }
        platform().close(fd);
    }
}

bool takeShareLockOn(int fd, bool exclusive) {
    return locks::takeShareLock(fd, exclusive, 0);
}

// Renames temp to path; with mustNotExist a file (or link) that appeared at path meanwhile is
// never replaced (EEXIST). False with errno set.
bool putInPlace(const std::string& temp, const std::string& path, bool mustNotExist) {
    if (!mustNotExist) return rename(temp.c_str(), path.c_str()) == 0;
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without the flag: a hard link, too, never replaces a name.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(temp.c_str(), path.c_str()) != 0) return false;
    unlink(temp.c_str());
    return true;
}

int32_t readTree(const std::shared_ptr<SourceFile>& file, NodePtr& root) {
    FileInfo info;
    if (!platform().stat(file->fd, &info)) return fromErrno(errno, kStgReadFault);
    std::string why;
    switch (readCompoundFile(file, info.size, root, &why)) {
        case ReadResult::kOk:
            return kStgOk;
        case ReadResult::kNotCompound:
            return failWith(kStgInvalidHeader, 0, "not a compound file: " + why);
        case ReadResult::kDamaged:
            return failWith(kStgFileCorrupt, 0, "damaged compound file: " + why);
        case ReadResult::kIoError:
            return fromErrno(errno, kStgReadFault);
        case ReadResult::kNoMemory:
            return fromErrno(ENOMEM, kStgNoMemory);
    }
    return kStgFileCorrupt;
}

// Puts a tree read anew in place of root's: the root's node stays, and so does the node of
// each stream of the root that the new tree still holds (it takes the new bytes).
void adopt(Node& root, Node& fresh) {
    for (auto& kv : fresh.children) {
        auto old = root.children.find(kv.first);
        if (old == root.children.end() || !old->second->isStream() || !kv.second->isStream())
            continue;
        Node& kept = *old->second;
        Node& read = *kv.second;
        kept.data = std::move(read.data);
        kept.source = std::move(read.source);
        kept.sectors = std::move(read.sectors);
        kept.sourceSize = read.sourceSize;
        kv.second = old->second;
    }
    root.children.swap(fresh.children);
    std::memcpy(root.clsid, fresh.clsid, sizeof root.clsid);
    root.stateBits = fresh.stateBits;
    root.created = fresh.created;
    root.modified = fresh.modified;
}

}  // namespace

const Failure& lastFailure() {
    return failure;
}

int32_t failWith(int32_t result, uint32_t osError, std::string why) {
    failure.osError = osError;
    failure.why = std::move(why);
    return result;
}

Document::~Document() {
    unlockUpdate();
}

bool Document::current() const {
    return file_ && sameFile(file_->fd, path_);
}

int32_t Document::open(const std::string& path, uint32_t mode, std::shared_ptr<Document>& out) {
    std::shared_ptr<Document> doc(new Document);
    doc->path_ = path;
    doc->writable_ = (mode & 3) != 0;
    doc->exclusive_ = (mode & 0x30) != 0 && (mode & STGM_SHARE_DENY_NONE) == 0;
    // A reader holds the share lock through a read-only descriptor, even an exclusive one:
    // it keeps every writer out all the same.
    int fd = -1;
    bool exclusive = doc->exclusive_;
    int32_t r = openLocked(
        path, doc->writable_ ? O_RDWR : O_RDONLY,
        [exclusive](int d, uint32_t) { return takeShareLockOn(d, exclusive); }, 0, inUse, &fd);
    if (r != kStgOk) return r;
    doc->file_ = std::make_shared<SourceFile>(fd);
    if (doc->writable_) removeStaleTemporaries(path);
    r = readTree(doc->file_, doc->root_);
    if (r != kStgOk) return r;
    out = doc;
    return kStgOk;
}

int32_t Document::create(const std::string& path, uint32_t mode, std::shared_ptr<Document>& out) {
    if ((mode & 3) == 0) return failWith(kStgInvalidFlag, 0, {});
    std::shared_ptr<Document> doc(new Document);
    doc->path_ = path;
    doc->writable_ = true;
    doc->exclusive_ = (mode & 0x30) != 0 && (mode & STGM_SHARE_DENY_NONE) == 0;
    doc->root_ = newRoot();
    doc->changed_ = true;
    // A symbolic link of the name counts as a file (a dangling one too); it is replaced by
    // the commit's rename, never written through.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        doc->mustNotExist_ = true;
    } else if ((mode & STGM_CREATE) == 0) {
        return failWith(kStgFileExists, EEXIST, {});
    } else if (!S_ISLNK(st.st_mode)) {
        int fd = platform().open(path, O_RDWR, locks::configuredLockStyle());
        if (fd < 0) return fromErrno(errno, kStgAccessDenied);
        doc->file_ = std::make_shared<SourceFile>(fd);
        // Replacing a file that someone holds in a conflicting mode is refused.
        if (!takeShareLockOn(fd, doc->exclusive_)) return inUse();
    }
    int32_t r = doc->commit();
    if (r != kStgOk) return r;
    out = doc;
    return kStgOk;
}

int32_t Document::takeCommitLock() {
    int fd = -1;
    int32_t r = openLocked(
        path_, O_RDWR,
        [](int d, uint32_t waitMs) {
            return locks::placeRange(d, kCommitLockOffset, 1, LockKind::Write, waitMs);
        },
        kCommitLockWaitMs, stillCommitting, &fd);
    if (r == kStgOk) lockFd_ = fd;
    return r;
}

void Document::unlockUpdate() {
    if (lockedCommit_) locks::removeRange(lockedCommit_->fd, kCommitLockOffset, 1);
    lockedCommit_.reset();
    if (lockFd_ >= 0) platform().close(lockFd_);
    lockFd_ = -1;
}

int32_t Document::lockForUpdate() {
    if (!writable_) return failWith(kStgAccessDenied, EACCES, {});
    if (lockFd_ < 0) {
        int32_t r = takeCommitLock();
        if (r != kStgOk) return r;
    }
    if (current() && !dropped_) return kStgOk;
    int32_t r = !changed_  ? reload()
                : dropped_ ? droppedChanges()
                           : failWith(kStgNotCurrent, 0, "changed by another program");
    if (r != kStgOk) unlockUpdate();
    return r;
}

int32_t Document::reload() {
    // The file still in place is read again through the descriptor that holds it: a second
    // open's share lock would be refused by this document's own exclusive one.
    std::shared_ptr<SourceFile> file = file_;
    if (!current()) {
        int fd = -1;
        bool exclusive = exclusive_;
        int32_t r = openLocked(
            path_, writable_ ? O_RDWR : O_RDONLY,
            [exclusive](int d, uint32_t) { return takeShareLockOn(d, exclusive); }, 0, inUse, &fd);
        if (r != kStgOk) return r;
        file = std::make_shared<SourceFile>(fd);
    }
    NodePtr fresh;
    int32_t r = readTree(file, fresh);
    if (r != kStgOk) return r;
    adopt(*root_, *fresh);
    file_ = file;
    changed_ = false;
    dropped_ = false;
    return kStgOk;
}

int32_t Document::revert() {
    if (current() && !changed_ && !dropped_) return kStgOk;
    int32_t r = reload();
    if (r != kStgOk) {
        dropped_ = true;
        changed_ = false;
    }
    return r;
}

int32_t Document::refresh() {
    return changed_ || (current() && !dropped_) ? kStgOk : reload();
}

int32_t Document::commit() {
    if (!changed_) return kStgOk;
    if (!writable_) return failWith(kStgAccessDenied, EACCES, {});
    // Changes made on a tree whose dropped changes are still in it would bring those along.
    if (dropped_) return droppedChanges();
    // A new store has no file to lock yet; a store in place is committed under its lock.
    bool ownLock = false;
    if (file_ && lockFd_ < 0) {
        int32_t r = takeCommitLock();
        if (r != kStgOk) return r;
        ownLock = true;
    }
    struct Unlock {
        Document* doc;
        bool own;
        ~Unlock() {
            if (own) doc->unlockUpdate();
        }
    } unlockAtEnd{this, ownLock};
    if (file_ && !current()) return failWith(kStgNotCurrent, 0, "changed by another program");

    removeStaleTemporaries(path_);
    static unsigned counter = 0;
    std::string temp;
    int nfd = -1;
    for (int attempt = 0; attempt < kOpenAttempts && nfd < 0; ++attempt) {
        temp = path_ + kTempMark + std::to_string(getpid()) + "." + std::to_string(++counter);
        nfd = platform().open(temp, O_RDWR | O_CREAT | O_EXCL, locks::configuredLockStyle());
        if (nfd < 0 && errno != EEXIST) return fromErrno(errno, kStgWriteFault);
    }
    if (nfd < 0) return failWith(kStgWriteFault, EEXIST, {});
    struct stat st;
    if (file_ && fstat(file_->fd, &st) == 0) (void)fchmod(nfd, st.st_mode & 07777);
    int32_t r = kStgOk;
    std::vector<Placement> placed;
    switch (writeCompoundFile(nfd, *root_, &placed)) {
        case WriteResult::kOk:
            break;
        case WriteResult::kTooLarge:
            r = failWith(kStgMediumFull, 0, "larger than a compound file can be (2 GiB)");
            break;
        case WriteResult::kNoMemory:
            r = fromErrno(ENOMEM, kStgNoMemory);
            break;
        case WriteResult::kIoError:
            r = fromErrno(errno, kStgWriteFault);
            break;
    }
    if (r == kStgOk && !platform().sync(nfd)) r = fromErrno(errno, kStgWriteFault);
    if (r == kStgOk && !takeShareLockOn(nfd, exclusive_)) r = inUse();
    if (r == kStgOk && lockFd_ >= 0 &&
        !locks::placeRange(nfd, kCommitLockOffset, 1, LockKind::Write, 0))
        r = fromErrno(errno, kStgWriteFault);
    if (r == kStgOk && !putInPlace(temp, path_, mustNotExist_))
        r = errno == EEXIST ? failWith(kStgFileExists, EEXIST, {})
                            : fromErrno(errno, kStgWriteFault);
    if (r != kStgOk) {
        platform().close(nfd);
        unlink(temp.c_str());
        return r;
    }
    // The new name is in place; a failed folder flush cannot be undone and only weakens
    // the guarantee on a power cut, so it is not reported as a failed commit.
    (void)syncFolder(path_);
    // The large streams now lie in the new file: their bytes leave memory. The old file
    // stays open while a stream destroyed before the commit still refers to it.
    file_ = std::make_shared<SourceFile>(nfd);
    if (lockFd_ >= 0) lockedCommit_ = file_;
    for (const Placement& p : placed) {
        Node& n = *p.node;
        uint64_t size = n.size();
        try {
            std::vector<uint32_t> sectors(size_t((size + kSectorSize - 1) / kSectorSize));
            for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = p.firstSector + uint32_t(i);
            n.sectors.swap(sectors);
        } catch (const std::bad_alloc&) {
            continue;  // the stream stays where it was: in memory or in the old file
        }
        n.sourceSize = size;
        n.source = file_;
        n.data = std::vector<uint8_t>();
    }
    changed_ = false;
    mustNotExist_ = false;
    return kStgOk;
}

}  // namespace zrt::cfb
