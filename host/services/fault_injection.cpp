#include "host/services/fault_injection.h"

#include <cerrno>
#include <cstring>

#include "host/runtime.h"

namespace zrt {

void FaultInjectingPlatform::arm(Op op, uint32_t nth, int error) {
    std::lock_guard<std::mutex> guard(mutex_);
    faults_[static_cast<int>(op)] = {nth, error};
}

bool FaultInjectingPlatform::fires(Op op) {
    std::lock_guard<std::mutex> guard(mutex_);
    Fault& f = faults_[static_cast<int>(op)];
    if (f.remaining == 0 || --f.remaining != 0) return false;
    errno = f.error;
    return true;
}

int FaultInjectingPlatform::open(const std::string& path, int flags, LockStyle style) {
    return fires(Op::Open) ? -1 : below_.open(path, flags, style);
}

bool FaultInjectingPlatform::stat(int fd, FileInfo* info) {
    return !fires(Op::Stat) && below_.stat(fd, info);
}

bool FaultInjectingPlatform::read(int fd, uint64_t pos, void* buf, size_t n, size_t* got) {
    *got = 0;
    return !fires(Op::Read) && below_.read(fd, pos, buf, n, got);
}

bool FaultInjectingPlatform::write(int fd, uint64_t pos, const void* buf, size_t n, size_t* put) {
    *put = 0;
    return !fires(Op::Write) && below_.write(fd, pos, buf, n, put);
}

bool FaultInjectingPlatform::truncate(int fd, uint64_t size) {
    return !fires(Op::Truncate) && below_.truncate(fd, size);
}

bool FaultInjectingPlatform::sync(int fd) {
    return !fires(Op::Sync) && below_.sync(fd);
}

}  // namespace zrt

extern "C" void zrtFaultInject(const char* lpszOperation, uint32_t uiNth, int32_t iErrno) {
    using Op = zrt::FaultInjectingPlatform::Op;
    static const struct {
        const char* name;
        Op op;
    } names[] = {{"open", Op::Open},   {"stat", Op::Stat},     {"read", Op::Read},
                 {"write", Op::Write}, {"size", Op::Truncate}, {"commit", Op::Sync}};
    if (lpszOperation == nullptr) return;
    for (const auto& n : names) {
        if (std::strcmp(lpszOperation, n.name) != 0) continue;
        // Installed at the first fault and kept: descriptors opened meanwhile keep working
        // through it, and while no fault is armed it only forwards.
        static zrt::FaultInjectingPlatform* wrapper = [] {
            auto* w = new zrt::FaultInjectingPlatform(zrt::platform());
            zrt::installPlatform(w);
            return w;
        }();
        wrapper->arm(n.op, uiNth, iErrno != 0 ? iErrno : EIO);
        return;
    }
}
