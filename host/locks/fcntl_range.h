// Byte-range locks through fcntl, the one place that talks to fcntl for the lock styles.
#ifndef ZEPHDBF_HOST_LOCKS_FCNTL_RANGE_H
#define ZEPHDBF_HOST_LOCKS_FCNTL_RANGE_H

#include <cstdint>

#include "host/platform/platform.h"

namespace zrt::locks {

// One attempt to lock len bytes from start with the fcntl command (F_OFD_SETLK or F_SETLK).
// A write lock on a descriptor opened read-only is placed as a read lock. Busy leaves errno
// EAGAIN.
LockAttempt fcntlLock(int fd, int command, uint64_t start, uint64_t len, LockKind kind);

// Unlocks len bytes from start with the fcntl command.
void fcntlUnlock(int fd, int command, uint64_t start, uint64_t len);

// True when the descriptor was opened read-only (and so can take no write lock).
bool openedReadOnly(int fd);

}  // namespace zrt::locks

#endif
