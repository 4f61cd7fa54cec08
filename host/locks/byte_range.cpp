#include "host/locks/byte_range.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

namespace zrt::locks {

bool placeRange(int fd, uint64_t start, uint64_t len, LockKind kind, uint32_t timeoutMs) {
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    LockAttempt r = platform().tryLock(fd, start, len, kind);
    if (r != LockAttempt::Busy || timeoutMs == 0) return r == LockAttempt::Placed;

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
        r = platform().tryLock(fd, start, len, kind);
        if (r != LockAttempt::Busy) return r == LockAttempt::Placed;
        if (pause < longest) pause = pause * 3 / 2;
    }
}

void removeRange(int fd, uint64_t start, uint64_t len) {
    if (fd < 0 || len == 0) return;
    platform().unlock(fd, start, len);
}

}  // namespace zrt::locks
