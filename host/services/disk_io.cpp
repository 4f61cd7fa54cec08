/*
 * Repeats pread and pwrite until the whole request has moved, since one call may move only part of
 * it. Each round resumes at pos plus the count so far, which also tells the caller how much moved
 * before an error. The descriptor's own file position is neither used nor changed.
 */
#include "host/services/disk_io.h"

#include <unistd.h>

#include <cerrno>

#include "host/services/fault_injection.h"

namespace zrt {

bool diskRead(int fd, uint64_t pos, void* buf, size_t n, size_t* got) {
    *got = 0;
    if (faultFires(FaultOp::Read)) return false;
    auto* p = static_cast<uint8_t*>(buf);
    while (*got < n) {
        ssize_t r = ::pread(fd, p + *got, n - *got, static_cast<off_t>(pos + *got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        *got += static_cast<size_t>(r);
    }
    return true;
}

bool diskWrite(int fd, uint64_t pos, const void* buf, size_t n, size_t* put) {
    *put = 0;
    if (faultFires(FaultOp::Write)) return false;
    const auto* p = static_cast<const uint8_t*>(buf);
    while (*put < n) {
        ssize_t r = ::pwrite(fd, p + *put, n - *put, static_cast<off_t>(pos + *put));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Without this exit the loop would never end, because the count would stop growing.
        if (r == 0) {
            errno = ENOSPC;
            return false;
        }
        *put += static_cast<size_t>(r);
    }
    return true;
}

}  // namespace zrt
