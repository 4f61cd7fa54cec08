// Byte-range locks on an open file description, the one place that talks to fcntl.
#ifndef ZEPHDBF_HOST_LOCKS_BYTE_RANGE_H
#define ZEPHDBF_HOST_LOCKS_BYTE_RANGE_H

#include <cstdint>

namespace zrt::locks {

// Places a lock on len bytes from start, retrying until timeoutMs has passed (0: one try).
// True when placed; false with errno set (EAGAIN: held by another description). A range this
// description already holds is granted at once.
bool placeRange(int fd, uint64_t start, uint64_t len, uint32_t timeoutMs);

// Removes this description's lock from len bytes from start (bytes it does not hold are
// left alone).
void removeRange(int fd, uint64_t start, uint64_t len);

}  // namespace zrt::locks

#endif
