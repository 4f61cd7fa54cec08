#include "host/locks/fcntl_range.h"

#include <fcntl.h>

#include <cerrno>

namespace zrt::locks {
namespace {

struct flock rangeOf(short type, uint64_t start, uint64_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // open-file-description locks require 0
    return fl;
}

}  // namespace

LockAttempt fcntlLock(int fd, int command, uint64_t start, uint64_t len, LockKind kind) {
    short type = kind == LockKind::Write ? F_WRLCK : F_RDLCK;
    for (;;) {
        struct flock fl = rangeOf(type, start, len);
        if (::fcntl(fd, command, &fl) == 0) return LockAttempt::Placed;
        if (errno == EINTR) continue;
        // The system refuses a write lock on a descriptor opened read-only (EBADF); its user
        // cannot change the file, so a read lock serves: it still keeps every writer off.
        if (errno == EBADF && type == F_WRLCK && openedReadOnly(fd)) {
            type = F_RDLCK;
            continue;
        }
        // Some systems answer a conflict with EACCES instead of EAGAIN.
        if (errno == EAGAIN || errno == EACCES) {
            errno = EAGAIN;
            return LockAttempt::Busy;
        }
        return LockAttempt::Failed;
    }
}

void fcntlUnlock(int fd, int command, uint64_t start, uint64_t len) {
    if (fd < 0 || len == 0) return;
    struct flock fl = rangeOf(F_UNLCK, start, len);
    while (::fcntl(fd, command, &fl) != 0 && errno == EINTR) fl = rangeOf(F_UNLCK, start, len);
}

bool openedReadOnly(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
}

}  // namespace zrt::locks
