// The share modes of the file service, emulated with a lock on one byte: an exclusive open
// holds a write lock on the byte at kShareLockOffset, any other open a read lock. So an
// exclusive open is refused while anyone has the file open, and any open while someone holds
// it exclusively, across processes and across handles of one process alike. The byte lies far
// beyond any data and beyond every record, file and header lock offset (the highest of which
// is below 0x2'0000'0000).
#ifndef ZEPHDBF_HOST_LOCKS_SHARE_MODE_H
#define ZEPHDBF_HOST_LOCKS_SHARE_MODE_H

#include <cstdint>

namespace zrt::locks {

constexpr uint64_t kShareLockOffset = 0x7FFF'FFFF'0000'0000ull;

// Takes the share-mode lock of an open on fd, asking again while an open of someone else
// excludes it until timeoutMs has passed (0: one try). A descriptor opened read-only takes
// the read lock also for an exclusive open (it cannot take the write lock; it still keeps
// every writer out). True when taken; false with errno set: EBUSY when the file is in use in a
// way that excludes this open, the system's error otherwise. The lock ends when fd closes.
bool takeShareLock(int fd, bool exclusive, uint32_t timeoutMs);

}  // namespace zrt::locks

#endif
