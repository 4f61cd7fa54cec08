// Byte-range locks with waiting: the lock services and the share modes of the file service
// place their locks here, through the platform (host/platform/platform.h).
#ifndef ZEPHDBF_HOST_LOCKS_BYTE_RANGE_H
#define ZEPHDBF_HOST_LOCKS_BYTE_RANGE_H

#include <cstdint>

#include "host/platform/platform.h"

namespace zrt::locks {

// Places a lock of the kind on len bytes from start, asking again with a short back-off while
// someone else holds them, until timeoutMs has passed (0: one try). True when placed; false
// with errno set (EAGAIN: still held by someone else; EBADF: fd is not open). A range this
// descriptor already holds is granted at once.
bool placeRange(int fd, uint64_t start, uint64_t len, LockKind kind, uint32_t timeoutMs);

// Removes this descriptor's lock from len bytes from start (bytes it does not hold are left
// alone).
void removeRange(int fd, uint64_t start, uint64_t len);

}  // namespace zrt::locks

#endif
