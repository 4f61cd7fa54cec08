// Open-file-description locks: classic POSIX record locks belong to the process and vanish
// when any descriptor of the file is closed, so two work areas of one program could neither
// exclude each other nor keep their locks; OFD locks have neither fault.
#include "host/locks/byte_range.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

namespace zrt::locks {
namespace {

struct flock rangeOf(short type, uint64_t start, uint64_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // required for OFD locks
    return fl;
}

// One attempt: 1 placed, 0 held by someone else, -1 a failure that waiting cannot mend. A
// descriptor opened read-only cannot take a write lock (EBADF); its user cannot change the
// file either, so a read lock serves: it still excludes every writer's lock on the same
// bytes. *type remembers which of the two the descriptor takes.
int tryPlace(int fd, short* type, uint64_t start, uint64_t len) {
    for (;;) {
        struct flock fl = rangeOf(*type, start, len);
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 1;
        if (errno == EINTR) continue;
        if (errno == EBADF && *type == F_WRLCK) {
            int flags = fcntl(fd, F_GETFL);
            if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
                *type = F_RDLCK;
                continue;
            }
            errno = EBADF;
        }
        return (errno == EAGAIN || errno == EACCES) ? 0 : -1;
    }
}

}  // namespace

bool placeRange(int fd, uint64_t start, uint64_t len, uint32_t timeoutMs) {
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    short type = F_WRLCK;
    int r = tryPlace(fd, &type, start, len);
    if (r != 0 || timeoutMs == 0) return r == 1;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Short, growing, jittered pauses: waiters of several programs do not fall into step, and
    // a lock held for a moment (an append takes some microseconds) is picked up within tens
    // of microseconds; a lock held long is asked for about once a millisecond.
    thread_local std::minstd_rand jitter{
        static_cast<unsigned>(getpid()) ^
        static_cast<unsigned>(Clock::now().time_since_epoch().count())};
    std::chrono::microseconds pause{20};
    const std::chrono::microseconds longest{1000};
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            errno = EAGAIN;
            return false;
        }
        auto sleep = pause / 2 + std::chrono::microseconds(jitter() % (pause.count() / 2 + 1));
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        std::this_thread::sleep_for(sleep < left ? sleep : left);
        r = tryPlace(fd, &type, start, len);
        if (r != 0) return r == 1;
        if (pause < longest) pause = pause * 3 / 2;
    }
}

void removeRange(int fd, uint64_t start, uint64_t len) {
    if (fd < 0 || len == 0) return;
    struct flock fl = rangeOf(F_UNLCK, start, len);
    while (fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) fl = rangeOf(F_UNLCK, start, len);
}

}  // namespace zrt::locks
