// Folder entries of files: removing a file and making an entry durable. A file's own fsync
// does not cover its name in the folder; only a sync of the folder itself does.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/host_services.h"
#include "host/services/fault_injection.h"
#include "host/services/files.h"

namespace {

std::string folderOf(const char* name) {
    std::string path = name;
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int32_t syncFolderOf(const char* name) {
    if (zrt::faultFires(zrt::FaultOp::Commit)) {
        zrt::setFileError(errno);
        return -1;
    }
    int fd = ::open(folderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        zrt::setFileError(errno);
        return -1;
    }
    // Some file systems cannot sync a folder; the entry is then as durable as they make it.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EBADF;
    const int error = errno;
    ::close(fd);
    if (!synced) {
        zrt::setFileError(error);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int32_t zrtFileRemove(const char* lpszName) {
    if (lpszName == nullptr || *lpszName == '\0') {
        zrt::setFileError(ENOENT);
        return -1;
    }
    if (::unlink(lpszName) != 0) {
        if (errno == ENOENT) return 0;
        zrt::setFileError(errno);
        return -1;
    }
    return syncFolderOf(lpszName);
}

extern "C" int32_t zrtFileCommitEntry(const char* lpszName) {
    if (lpszName == nullptr || *lpszName == '\0') {
        zrt::setFileError(ENOENT);
        return -1;
    }
    return syncFolderOf(lpszName);
}
