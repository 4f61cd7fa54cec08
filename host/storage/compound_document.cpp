// Opening, creating and committing a compound file on POSIX.
//
// The whole tree is read at open, so the file is never written until the root is committed;
// other openers keep their own snapshot. A commit writes a complete new file under a
// temporary name beside the old one, flushes it, takes the same share lock on it and renames
// it over the old name, then flushes the folder: a reader of the name sees the old file or
// the new one, never a mix, whenever the process or the machine stops.
//
// Share modes live on one reserved byte far past any data, as open-file-description locks
// (they belong to the open file, not to the process, so two opens in one process exclude
// each other like two programs). A lock taken on a file that a commit has just renamed away
// guards nothing, so an open checks after locking that the name still leads to its file.
#include "host/storage/compound_document.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "driver/host_services.h"
#include "host/storage/cfb_reader.h"
#include "host/storage/cfb_writer.h"

namespace zrt::cfb {
namespace {

constexpr off_t kShareLockByte = 0x7FFFFFFFFFFFFF00LL;
constexpr int kOpenAttempts = 16;
constexpr const char* kTempMark = ".~";

int32_t fromErrno(int e, int32_t otherwise) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return kStgFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kStgAccessDenied;
        case ENOMEM:
            return kStgNoMemory;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kStgMediumFull;
        case ENAMETOOLONG:
            return kStgInvalidName;
        default:
            return otherwise;
    }
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

}  // namespace

bool lockStoreFile(int fd, bool exclusive) {
    struct flock fl = {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareLockByte;
    fl.l_len = 1;
    while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

int32_t Document::lockAndCheck(int fd, const std::string& path) {
    if (!lockStoreFile(fd, exclusive_)) return kStgShareViolation;
    struct stat held, named;
    if (fstat(fd, &held) != 0) return fromErrno(errno, kStgReadFault);
    if (stat(path.c_str(), &named) != 0 || !sameFile(held, named)) return kStgInvalidFunction;
    return kStgOk;
}

int32_t Document::open(const std::string& path, uint32_t mode, std::shared_ptr<Document>& out) {
    std::shared_ptr<Document> doc(new Document);
    doc->path_ = path;
    doc->writable_ = (mode & 3) != 0;
    doc->exclusive_ = (mode & 0x30) != 0 && (mode & STGM_SHARE_DENY_NONE) == 0;
    // A write lock needs a descriptor open for writing.
    int flags = (doc->writable_ || doc->exclusive_ ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    int32_t r = kStgInvalidFunction;
    for (int attempt = 0; attempt < kOpenAttempts && r == kStgInvalidFunction; ++attempt) {
        int fd = ::open(path.c_str(), flags);
        if (fd < 0) return fromErrno(errno, kStgFileNotFound);
        r = doc->lockAndCheck(fd, path);
        if (r == kStgOk)
            doc->file_ = std::make_shared<SourceFile>(fd);
        else
            close(fd);
    }
    if (r != kStgOk) return r == kStgInvalidFunction ? kStgShareViolation : r;
    if (doc->writable_) removeStaleTemporaries(path);
    struct stat st;
    if (fstat(doc->file_->fd, &st) != 0) return fromErrno(errno, kStgReadFault);
    switch (readCompoundFile(doc->file_, uint64_t(st.st_size), doc->root_, nullptr)) {
        case ReadResult::kOk:
            break;
        case ReadResult::kNotCompound:
            return kStgInvalidHeader;
        case ReadResult::kDamaged:
            return kStgFileCorrupt;
        case ReadResult::kIoError:
            return kStgReadFault;
        case ReadResult::kNoMemory:
            return kStgNoMemory;
    }
    out = doc;
    return kStgOk;
}

int32_t Document::create(const std::string& path, uint32_t mode, std::shared_ptr<Document>& out) {
    if ((mode & 3) == 0) return kStgInvalidFlag;
    std::shared_ptr<Document> doc(new Document);
    doc->path_ = path;
    doc->writable_ = true;
    doc->exclusive_ = (mode & 0x30) != 0 && (mode & STGM_SHARE_DENY_NONE) == 0;
    doc->root_ = newRoot();
    doc->changed_ = true;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if ((mode & STGM_CREATE) == 0) return kStgFileExists;
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return fromErrno(errno, kStgAccessDenied);
        doc->file_ = std::make_shared<SourceFile>(fd);
        // Replacing a file that someone holds in a conflicting mode is refused.
        if (!lockStoreFile(fd, doc->exclusive_)) return kStgShareViolation;
    }
    int32_t r = doc->commit();
    if (r != kStgOk) return r;
    out = doc;
    return kStgOk;
}

int32_t Document::commit() {
    if (!writable_) return kStgAccessDenied;
    if (!changed_) return kStgOk;
    removeStaleTemporaries(path_);
    static unsigned counter = 0;
    std::string temp;
    int nfd = -1;
    for (int attempt = 0; attempt < kOpenAttempts && nfd < 0; ++attempt) {
        temp = path_ + kTempMark + std::to_string(getpid()) + "." + std::to_string(++counter);
        nfd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (nfd < 0 && errno != EEXIST) return fromErrno(errno, kStgWriteFault);
    }
    if (nfd < 0) return kStgWriteFault;
    struct stat st;
    if (file_ && fstat(file_->fd, &st) == 0) (void)fchmod(nfd, st.st_mode & 07777);
    int32_t r = kStgOk;
    std::vector<Placement> placed;
    switch (writeCompoundFile(nfd, *root_, &placed)) {
        case WriteResult::kOk:
            break;
        case WriteResult::kTooLarge:
            r = kStgMediumFull;
            break;
        case WriteResult::kNoMemory:
            r = kStgNoMemory;
            break;
        case WriteResult::kIoError:
            r = fromErrno(errno, kStgWriteFault);
            break;
    }
    if (r == kStgOk && fsync(nfd) != 0) r = fromErrno(errno, kStgWriteFault);
    if (r == kStgOk && !lockStoreFile(nfd, exclusive_)) r = kStgShareViolation;
    if (r == kStgOk && rename(temp.c_str(), path_.c_str()) != 0)
        r = fromErrno(errno, kStgWriteFault);
    if (r != kStgOk) {
        int e = errno;
        close(nfd);
        unlink(temp.c_str());
        errno = e;
        return r;
    }
    // The new name is in place; a failed folder flush cannot be undone and only weakens
    // the guarantee on a power cut, so it is not reported as a failed commit.
    (void)syncFolder(path_);
    // The large streams now lie in the new file: their bytes leave memory. The old file
    // stays open while a stream destroyed before the commit still refers to it.
    file_ = std::make_shared<SourceFile>(nfd);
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
    return kStgOk;
}

}  // namespace zrt::cfb
