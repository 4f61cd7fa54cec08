// A platform that forwards every call to another and makes chosen calls fail, for tests
// (zrtFaultInject in host/runtime.h installs one around the platform in use).
#ifndef ZEPHDBF_HOST_SERVICES_FAULT_INJECTION_H
#define ZEPHDBF_HOST_SERVICES_FAULT_INJECTION_H

#include <cstdint>
#include <mutex>

#include "host/platform/platform.h"

namespace zrt {

class FaultInjectingPlatform final : public Platform {
  public:
    // The calls that can be made to fail.
    enum class Op { Open, Stat, Read, Write, Truncate, Sync, Count };

    explicit FaultInjectingPlatform(Platform& below) : below_(below) {}

    // The nth call of op from now on (counted from 1) fails with error, without reaching the
    // platform below, and only that one; nth 0 switches the fault off. Reads and writes count
    // wherever they reach the platform, so page-cache fills and write-backs count as well as
    // direct reads and writes. Safe to call from any thread.
    void arm(Op op, uint32_t nth, int error);
    // Whether the fault armed for op is still to come: fewer calls than its nth were made.
    bool pending(Op op);

    int open(const std::string& path, int flags, LockStyle style) override;
    bool stat(int fd, FileInfo* info) override;
    bool read(int fd, uint64_t pos, void* buf, size_t n, size_t* got) override;
    bool write(int fd, uint64_t pos, const void* buf, size_t n, size_t* put) override;
    bool truncate(int fd, uint64_t size) override;
    bool sync(int fd) override;
    bool remove(const std::string& path) override { return below_.remove(path); }
    bool close(int fd) override { return below_.close(fd); }
    LockAttempt tryLock(int fd, uint64_t start, uint64_t len, LockKind kind) override {
        return below_.tryLock(fd, start, len, kind);
    }
    void unlock(int fd, uint64_t start, uint64_t len) override { below_.unlock(fd, start, len); }

  private:
    // True when this call of op is the one chosen to fail; errno is then the chosen error.
    bool fires(Op op);

    struct Fault {
        uint32_t remaining = 0;  // calls until the failing one; 0 = off
        int error = 0;
    };
    Platform& below_;
    std::mutex mutex_;
    Fault faults_[static_cast<int>(Op::Count)];
};

}  // namespace zrt

#endif
