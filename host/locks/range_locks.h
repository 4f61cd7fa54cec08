// How one lock style holds the byte-range locks of its descriptors. The system's platform
// (host/platform/posix_platform.cpp) hands each descriptor's lock calls and its close to the
// style the descriptor was opened in; the contracts of tryLock and unlock are Platform's.
#ifndef ZEPHDBF_HOST_LOCKS_RANGE_LOCKS_H
#define ZEPHDBF_HOST_LOCKS_RANGE_LOCKS_H

#include <cstdint>
#include <vector>

#include "host/platform/platform.h"

namespace zrt::locks {

class RangeLocks {
  public:
    virtual ~RangeLocks() = default;

    // A descriptor was opened in this style. False with errno set when the style cannot keep
    // it; the caller then closes the descriptor itself.
    virtual bool opened(int fd) = 0;

    virtual LockAttempt tryLock(int fd, uint64_t start, uint64_t len, LockKind kind) = 0;
    virtual void unlock(int fd, uint64_t start, uint64_t len) = 0;

    // The host gives the descriptor up: its locks end now. Returns the descriptors that the
    // caller must close now with the system's close: fd itself, or none when the style must
    // keep it open a while longer, or fd with others held back before.
    virtual std::vector<int> closing(int fd) = 0;
};

// The implementation of a style; it lives for the whole process.
RangeLocks& rangeLocks(LockStyle style);

// The style that the host setting ZRT_SET_LOCKSTYLE names, for a file opened now.
LockStyle configuredLockStyle();

}  // namespace zrt::locks

#endif
