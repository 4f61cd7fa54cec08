/*
 * Turns an open's share mode into a single one-byte placeRange request.
 */
#include "host/locks/share_mode.h"

#include <cerrno>

#include "host/locks/byte_range.h"

namespace zrt::locks {

bool takeShareLock(int fd, bool exclusive, uint32_t timeoutMs) {
    const LockKind kind = exclusive ? LockKind::Write : LockKind::Read;
    if (placeRange(fd, kShareLockOffset, 1, kind, timeoutMs)) return true;
    // Only a conflict is renamed; EBADF, for one, reaches the caller unchanged.
    if (errno == EAGAIN) errno = EBUSY;
    return false;
}

}  // namespace zrt::locks
