// File services: open with share modes, positioned and sequential reads and writes with
// 64-bit offsets, sizes, commit and close. Handles that use the page cache see its dirty
// pages in every read and size, and direct writes keep cached pages current; forward reads
// of exclusive handles without a cache read ahead (host/services/read_ahead.h).
#include "host/services/files.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <vector>

#include "driver/error_codes.h"
#include "driver/host_services.h"
#include "host/locks/lock_services.h"
#include "host/locks/range_locks.h"
#include "host/locks/share_mode.h"
#include "host/platform/platform.h"
#include "table/format/file_names.h"

namespace zrt {
namespace {

std::vector<std::unique_ptr<FileHandle>> handles(1);  // handle 0 is never given out
int lastError = 0;
// The full names that opens reported. The driver keeps the address of the last one it was
// given and may use it in a report after other opens (a memo file's, a pack journal's), so
// every text stays where it is for the life of the process; the set keeps one copy of a name.
std::set<std::string> fullNames;

// The name to open: as given when it has an extension or, on open, when a file of that name
// exists; else with the default extension in the case of the name's letters and, on open,
// that extension in the other case when only such a file is there.
std::string completedName(const char* name, const char* defExt, bool create) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (defExt == nullptr || *defExt == '\0' || *name == '\0') return name;
    if (!create && fs::exists(name, ec)) return name;
    std::string path = dbf::format::withDefaultExtension(name, defExt);
    if (create || path == name || fs::exists(path, ec)) return path;
    std::string other = path;
    const size_t dot = dbf::format::extensionDot(other);
    const bool lower = dot + 1 < other.size() && other[dot + 1] >= 'a' && other[dot + 1] <= 'z';
    for (size_t i = dot + 1; i < other.size(); ++i)
        other[i] = char(lower ? std::toupper(static_cast<unsigned char>(other[i]))
                              : std::tolower(static_cast<unsigned char>(other[i])));
    return fs::exists(other, ec) ? other : path;
}

// The absolute name with links and "." and ".." resolved as far as the path exists.
std::string fullNameOf(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return path;
    fs::path canonical = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal().string() : canonical.string();
}

int32_t newHandle(std::unique_ptr<FileHandle> f) {
    for (size_t i = 1; i < handles.size(); ++i) {
        if (!handles[i]) {
            handles[i] = std::move(f);
            return static_cast<int32_t>(i);
        }
    }
    handles.push_back(std::move(f));
    return static_cast<int32_t>(handles.size() - 1);
}

// Gives up a descriptor that failed to open fully, keeping errno.
bool abandon(int fd, int error) {
    platform().close(fd);
    errno = error;
    return false;
}

bool isExclusive(uint32_t mode) {
    return (mode & (DBF_O_CREATE | DBF_O_EXCLUSIVE)) != 0;
}

// True when a handle of this process has the file open in a way that excludes an open of the
// mode: waiting for it would be in vain, for the host's calls come one at a time.
bool excludedHere(const FileInfo& file, bool exclusive) {
    for (const auto& h : handles) {
        if (h && h->device == file.device && h->inode == file.inode &&
            (exclusive || isExclusive(h->uiMode))) {
            return true;
        }
    }
    return false;
}

// Opens the descriptor of f with the share lock of the mode, waiting up to the lock timeout
// while another program's open excludes it; false with errno on failure (EBUSY: in use).
// Fills f's descriptor, what it allows and the file's size and identity.
bool openLocked(const std::string& path, uint32_t mode, FileHandle* f) {
    const bool create = (mode & DBF_O_CREATE) != 0;
    const bool exclusive = isExclusive(mode);
    f->fWritable = create || (mode & DBF_O_READWRITE) != 0;
    int flags = create ? O_CREAT : 0;
    // A new file is made only where no file of its name is: the system refuses the name of
    // an existing file or of a symbolic link (never followed) in the same call, so no check
    // before it can be raced.
    if (create && (mode & DBF_O_NEWFILE) != 0) flags |= O_EXCL | O_NOFOLLOW;
    const LockStyle style = locks::configuredLockStyle();
    // A write lock needs a descriptor open for writing, so an exclusive read-only open asks
    // for one too; where the file cannot be written at all, the read-only descriptor takes a
    // read lock, which keeps writers out.
    int fd = platform().open(path, flags | (f->fWritable || exclusive ? O_RDWR : O_RDONLY), style);
    if (fd < 0 && exclusive && !f->fWritable && (errno == EACCES || errno == EROFS)) {
        fd = platform().open(path, flags | O_RDONLY, style);
    }
    if (fd < 0) return false;
    // A file this open made (the name was free) goes again when a later step fails: a failed
    // create leaves no empty file that no open would take for a table.
    auto giveUp = [&](int error) {
        if ((flags & O_EXCL) != 0) platform().remove(path);
        return abandon(fd, error);
    };
    FileInfo info;
    if (!platform().stat(fd, &info)) return giveUp(errno);
    if (info.directory) return giveUp(EISDIR);
    const uint32_t waitMs = excludedHere(info, exclusive) ? 0 : zrtSettingGet(ZRT_SET_LOCKTIMEOUT);
    // The lock comes before the truncation: a file in use by others keeps its bytes.
    if (!locks::takeShareLock(fd, exclusive, waitMs) || (create && !platform().truncate(fd, 0))) {
        return giveUp(errno);
    }
    f->fd = fd;
    f->uiMode = mode;
    f->sizeKept = exclusive;
    f->diskSize = create ? 0 : info.size;
    f->device = info.device;
    f->inode = info.inode;
    return true;
}

// The size of the file as the handle sees it: pages not yet written count.
bool logicalSize(FileHandle& f, uint64_t* size) {
    FileInfo info;
    if (f.sizeKept) {
        *size = f.diskSize;
    } else if (platform().stat(f.fd, &info)) {
        *size = info.size;
    } else {
        return false;
    }
    if (f.cache) *size = std::max(*size, f.cache->dirtyEnd());
    return true;
}

// Reads n bytes at pos from the file on the disk: through the read-ahead when the reader goes
// forward and it may keep bytes (nothing but this handle changes the file, and no cache
// writes behind its back).
bool diskRead(FileHandle& f, uint64_t pos, void* buf, size_t n, size_t* got, bool ahead) {
    if (ahead && f.sizeKept && !f.cache) {
        if (!f.readAhead) f.readAhead.reset(new (std::nothrow) ReadAhead);
        const ReadAhead::Outcome kept =
            f.readAhead ? f.readAhead->read(f.fd, pos, buf, n, got) : ReadAhead::Outcome::kPassed;
        if (kept != ReadAhead::Outcome::kPassed) return kept == ReadAhead::Outcome::kServed;
    }
    return platform().read(f.fd, pos, buf, n, got);
}

uint32_t readAt(FileHandle& f, uint64_t pos, void* buf, uint32_t n, bool ahead = false) {
    auto* bytes = static_cast<uint8_t*>(buf);
    size_t got;
    if (!f.cache || !f.cache->hasDirty()) {
        if (!diskRead(f, pos, buf, n, &got, ahead)) {
            setFileError(errno);
        } else if (got < n) {
            setFileError(0);  // the end of the file: no error of the system
        }
        return static_cast<uint32_t>(got);
    }
    // Dirty pages may reach past the end of the file on disk: the bytes up to the end of the
    // file as the handle sees it are the disk's (zeros past its end) under the dirty pages.
    uint64_t size;
    if (!logicalSize(f, &size)) {
        setFileError(errno);
        return 0;
    }
    size_t want = pos >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(n, size - pos));
    if (!platform().read(f.fd, pos, buf, want, &got)) {
        setFileError(errno);
        return static_cast<uint32_t>(got);
    }
    std::memset(bytes + got, 0, want - got);
    f.cache->overlayRead(pos, bytes, want);
    if (want < n) setFileError(0);
    return static_cast<uint32_t>(want);
}

uint32_t writeAt(FileHandle& f, uint64_t pos, const void* buf, uint32_t n) {
    if (!f.fWritable) {
        setFileError(EBADF);
        return 0;
    }
    size_t put;
    bool ok = platform().write(f.fd, pos, buf, n, &put);
    int e = errno;
    if (f.sizeKept && put != 0) f.diskSize = std::max(f.diskSize, pos + put);
    if (f.cache) f.cache->noteWrite(pos, static_cast<const uint8_t*>(buf), put);
    if (f.readAhead) f.readAhead->noteWrite(pos, buf, put);
    if (!ok) setFileError(e);
    return static_cast<uint32_t>(put);
}

}  // namespace

FileHandle* fileHandle(int32_t h) {
    if (h <= 0 || static_cast<size_t>(h) >= handles.size() || !handles[h]) {
        setFileError(EBADF);
        return nullptr;
    }
    return handles[h].get();
}

int fileDescriptor(int32_t h) {
    FileHandle* f = fileHandle(h);
    return f == nullptr ? -1 : f->fd;
}

void setFileError(int error) {
    lastError = error;
}

}  // namespace zrt

using zrt::FileHandle;
using zrt::fileHandle;
using zrt::setFileError;

extern "C" {

int32_t zrtFileOpen(const char* lpszName, const char* lpszDefExt, uint32_t uiMode,
                    DBFERROR* lpError, const char** lplpszFullName) {
    using namespace zrt;
    std::string path = completedName(lpszName != nullptr ? lpszName : "", lpszDefExt,
                                     (uiMode & DBF_O_CREATE) != 0);
    const std::string& fullName = *fullNames.insert(fullNameOf(path)).first;
    if (lplpszFullName != nullptr) *lplpszFullName = fullName.c_str();
    auto f = std::make_unique<FileHandle>();
    bool opened = false;
    if (path.empty()) {
        errno = ENOENT;
    } else {
        opened = openLocked(path, uiMode, f.get());
    }
    if (!opened) {
        setFileError(errno);
        if (lpError != nullptr) {
            lpError->uiGenCode = (uiMode & DBF_O_CREATE) != 0 ? DBF_GEN_CREATE : DBF_GEN_OPEN;
            lpError->uiOsCode = static_cast<uint32_t>(errno);
            lpError->lpszFile = fullName.c_str();
        }
        return -1;
    }
    f->fullName = fullName;
    return newHandle(std::move(f));
}

uint32_t zrtFileRead(int32_t h, void* lpBuf, uint32_t n) {
    FileHandle* f = fileHandle(h);
    if (f == nullptr) return 0;
    uint32_t got = zrt::readAt(*f, f->ulPos, lpBuf, n);
    f->ulPos += got;
    return got;
}

uint32_t zrtFileWrite(int32_t h, const void* lpBuf, uint32_t n) {
    FileHandle* f = fileHandle(h);
    if (f == nullptr) return 0;
    uint32_t put = zrt::writeAt(*f, f->ulPos, lpBuf, n);
    f->ulPos += put;
    return put;
}

uint32_t zrtFileReadAt(int32_t h, uint64_t ulPos, void* lpBuf, uint32_t n) {
    FileHandle* f = fileHandle(h);
    return f == nullptr ? 0 : zrt::readAt(*f, ulPos, lpBuf, n);
}

uint32_t zrtFileReadAhead(int32_t h, uint64_t ulPos, void* lpBuf, uint32_t n) {
    FileHandle* f = fileHandle(h);
    return f == nullptr ? 0 : zrt::readAt(*f, ulPos, lpBuf, n, true);
}

uint32_t zrtFileWriteAt(int32_t h, uint64_t ulPos, const void* lpBuf, uint32_t n) {
    FileHandle* f = fileHandle(h);
    return f == nullptr ? 0 : zrt::writeAt(*f, ulPos, lpBuf, n);
}

uint64_t zrtFileSeek(int32_t h, int64_t lOffset, int32_t iOrigin) {
    FileHandle* f = fileHandle(h);
    if (f == nullptr) return UINT64_MAX;
    uint64_t base;
    switch (iOrigin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = f->ulPos;
            break;
        case 2:
            if (!zrt::logicalSize(*f, &base)) {
                setFileError(errno);
                return UINT64_MAX;
            }
            break;
        default:
            setFileError(EINVAL);
            return UINT64_MAX;
    }
    bool below = lOffset < 0 && static_cast<uint64_t>(-(lOffset + 1)) + 1 > base;
    bool beyond = lOffset > 0 && static_cast<uint64_t>(lOffset) > uint64_t(INT64_MAX) - base;
    if (below || beyond) {
        setFileError(EINVAL);
        return UINT64_MAX;
    }
    f->ulPos = base + static_cast<uint64_t>(lOffset);
    return f->ulPos;
}

int32_t zrtFileSetSize(int32_t h, uint64_t ulSize) {
    FileHandle* f = fileHandle(h);
    if (f == nullptr) return -1;
    if (!f->fWritable || ulSize > uint64_t(INT64_MAX)) {
        setFileError(!f->fWritable ? EBADF : EINVAL);
        return -1;
    }
    if (!zrt::platform().truncate(f->fd, ulSize)) {
        setFileError(errno);
        return -1;
    }
    f->diskSize = ulSize;
    if (f->cache) f->cache->noteTruncate(ulSize);
    if (f->readAhead) f->readAhead->drop();
    return 0;
}

int32_t zrtFileCommit(int32_t h) {
    FileHandle* f = fileHandle(h);
    if (f == nullptr) return -1;
    if (f->cache && f->cache->flush(false) != 0) {
        setFileError(errno);
        return -1;
    }
    if (!zrt::platform().sync(f->fd)) {
        setFileError(errno);
        return -1;
    }
    return 0;
}

int32_t zrtFileClose(int32_t h) {
    FileHandle* f = fileHandle(h);
    if (f == nullptr) return -1;
    int error = 0;
    if (f->cache && f->cache->flush(true) != 0) error = errno;
    zrtLockHandleClosed(h);  // the description's locks end with it
    if (!zrt::platform().close(f->fd) && error == 0) error = errno;
    zrt::handles[h].reset();
    if (error != 0) {
        setFileError(error);
        return -1;
    }
    return 0;
}

uint32_t zrtFileLastError(void) {
    return static_cast<uint32_t>(zrt::lastError);
}

}  // extern "C"
