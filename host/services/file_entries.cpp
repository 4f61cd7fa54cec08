// Folder entries of files: removing a file and making an entry durable. A file's own sync
// does not cover its name in the folder; only a sync of the folder itself does.
#include <fcntl.h>

#include <cerrno>
#include <string>

#include "driver/host_services.h"
#include "host/platform/platform.h"
#include "host/services/files.h"

namespace {

std::string folderOf(const char* name) {
    std::string path = name;
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int32_t failWith(int error) {
    zrt::setFileError(error);
    return -1;
}

int32_t syncFolderOf(const char* name) {
    zrt::Platform& p = zrt::platform();
    const int fd = p.open(folderOf(name), O_RDONLY | O_DIRECTORY, zrt::LockStyle{});
    if (fd < 0) return failWith(errno);
    // Some file systems cannot sync a folder; the entry is then as durable as they make it.
    const bool synced = p.sync(fd) || errno == EINVAL || errno == EBADF;
    const int error = errno;
    p.close(fd);
    return synced ? 0 : failWith(error);
}

}  // namespace

extern "C" int32_t zrtFileRemove(const char* lpszName) {
    if (lpszName == nullptr || *lpszName == '\0') return failWith(ENOENT);
    if (!zrt::platform().remove(lpszName)) return errno == ENOENT ? 0 : failWith(errno);
    return syncFolderOf(lpszName);
}

extern "C" int32_t zrtFileCommitEntry(const char* lpszName) {
    if (lpszName == nullptr || *lpszName == '\0') return failWith(ENOENT);
    return syncFolderOf(lpszName);
}
