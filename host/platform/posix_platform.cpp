// The system's platform: files through the POSIX calls, locks through the lock style each
// descriptor was opened in (host/locks/range_locks.h). The system's quirks for files live
// here, those for locks in host/locks/.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "host/locks/range_locks.h"
#include "host/platform/platform.h"

namespace zrt {
namespace {

class PosixPlatform final : public Platform {
  public:
    int open(const std::string& path, int flags, LockStyle style) override {
        // Close-on-exec: a program the host starts must not inherit the descriptor, for with
        // it the child would keep the file's open-file-description locks after we let go.
        int fd;
        do {
            fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return -1;
        locks::RangeLocks& locks = locks::rangeLocks(style);
        if (!locks.opened(fd)) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return -1;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        styles_[fd] = &locks;
        return fd;
    }

    bool stat(int fd, FileInfo* info) override {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        info->size = static_cast<uint64_t>(st.st_size);
        info->directory = S_ISDIR(st.st_mode);
        info->device = static_cast<uint64_t>(st.st_dev);
        info->inode = static_cast<uint64_t>(st.st_ino);
        return true;
    }

    bool read(int fd, uint64_t pos, void* buf, size_t n, size_t* got) override {
        *got = 0;
        auto* p = static_cast<uint8_t*>(buf);
        while (*got < n) {
            const ssize_t r = ::pread(fd, p + *got, n - *got, static_cast<off_t>(pos + *got));
            if (r < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (r == 0) break;
            *got += static_cast<size_t>(r);
        }
        return true;
    }

    bool write(int fd, uint64_t pos, const void* buf, size_t n, size_t* put) override {
        *put = 0;
        const auto* p = static_cast<const uint8_t*>(buf);
        while (*put < n) {
            const ssize_t r = ::pwrite(fd, p + *put, n - *put, static_cast<off_t>(pos + *put));
            if (r < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // A write that moves nothing and reports no error: the file system takes no more
            // bytes (a full disk or a quota on some file systems).
            if (r == 0) {
                errno = ENOSPC;
                return false;
            }
            *put += static_cast<size_t>(r);
        }
        return true;
    }

    bool truncate(int fd, uint64_t size) override {
        for (;;) {
            if (::ftruncate(fd, static_cast<off_t>(size)) == 0) return true;
            if (errno != EINTR) return false;
        }
    }

    bool sync(int fd) override { return ::fsync(fd) == 0; }

    bool remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

    bool close(int fd) override {
        locks::RangeLocks* locks = styleOf(fd);
        if (locks == nullptr) {
            errno = EBADF;
            return false;
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            styles_.erase(fd);
        }
        bool ok = true;
        int error = 0;
        for (int closing : locks->closing(fd)) {
            // Linux releases the descriptor also when close is interrupted, so EINTR is no
            // failure and close is never repeated (a repeat could close a descriptor that
            // another thread has been given meanwhile).
            if (::close(closing) != 0 && errno != EINTR && ok) {
                ok = false;
                error = errno;
            }
        }
        errno = error;
        return ok;
    }

    LockAttempt tryLock(int fd, uint64_t start, uint64_t len, LockKind kind) override {
        locks::RangeLocks* locks = styleOf(fd);
        if (locks == nullptr) {
            errno = EBADF;
            return LockAttempt::Failed;
        }
        return locks->tryLock(fd, start, len, kind);
    }

    void unlock(int fd, uint64_t start, uint64_t len) override {
        if (locks::RangeLocks* locks = styleOf(fd)) locks->unlock(fd, start, len);
    }

  private:
    locks::RangeLocks* styleOf(int fd) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = styles_.find(fd);
        return it == styles_.end() ? nullptr : it->second;
    }

    std::mutex mutex_;
    std::unordered_map<int, locks::RangeLocks*> styles_;  // the lock style of each open descriptor
};

std::atomic<Platform*> installed{nullptr};

}  // namespace

Platform& systemPlatform() {
    static PosixPlatform system;
    return system;
}

Platform& platform() {
    Platform* p = installed.load(std::memory_order_acquire);
    return p != nullptr ? *p : systemPlatform();
}

Platform* installPlatform(Platform* p) {
    Platform* previous = installed.exchange(p, std::memory_order_acq_rel);
    return previous != nullptr ? previous : &systemPlatform();
}

}  // namespace zrt
