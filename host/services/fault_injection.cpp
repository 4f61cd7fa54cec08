/*
 * Counts down calls per operation and fails the chosen one, passing the others to the platform
 * below. The C functions at the end turn an operation name into an Op and arm or query the single
 * wrapper, which is created and installed on first use. One mutex guards the countdowns, so
 * concurrent calls cannot both take the same fault.
 */
#include "host/services/fault_injection.h"

#include <cerrno>
#include <cstring>

#include "host/runtime.h"

namespace zrt {

void FaultInjectingPlatform::arm(Op op, uint32_t nth, int error) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Replaces whatever was armed for this operation, count and error alike; other operations keep
    // theirs.
    faults_[static_cast<int>(op)] = {nth, error};
}

bool FaultInjectingPlatform::pending(Op op) {
    std::lock_guard<std::mutex> guard(mutex_);
    return faults_[static_cast<int>(op)].remaining != 0;
}

bool FaultInjectingPlatform::fires(Op op) {
    std::lock_guard<std::mutex> guard(mutex_);
    Fault& f = faults_[static_cast<int>(op)];
    // Armed with 3, the count goes to 2 and 1 on calls that pass, then to 0 on the third, which
    // fails. It stays 0 afterwards, so later calls pass.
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

// The count is cleared first because an injected failure never reaches the platform below, which
// would otherwise set it.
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

namespace {

using Op = zrt::FaultInjectingPlatform::Op;

// The operation of a name zrtFaultInject takes; false for none.
bool operationNamed(const char* name, Op* op) {
    static const struct {
        const char* name;
        Op op;
    } names[] = {{"open", Op::Open},   {"stat", Op::Stat},     {"read", Op::Read},
                 {"write", Op::Write}, {"size", Op::Truncate}, {"commit", Op::Sync}};
    if (name == nullptr) return false;
    for (const auto& n : names) {
        if (std::strcmp(name, n.name) != 0) continue;
        *op = n.op;
        return true;
    }
    return false;
}

// Installed at the first use and kept: descriptors opened meanwhile keep working through it,
// and while no fault is armed it only forwards.
zrt::FaultInjectingPlatform& injecting() {
    static zrt::FaultInjectingPlatform* wrapper = [] {
        // The platform in use must be fetched before the wrapper is installed, or the wrapper
        // would forward to itself.
        auto* w = new zrt::FaultInjectingPlatform(zrt::platform());
        zrt::installPlatform(w);
        return w;
    }();
    return *wrapper;
}

}  // namespace

extern "C" void zrtFaultInject(const char* lpszOperation, uint32_t uiNth, int32_t iErrno) {
    Op op;
    // An unknown or null name is ignored without installing the wrapper.
    if (operationNamed(lpszOperation, &op)) injecting().arm(op, uiNth, iErrno != 0 ? iErrno : EIO);
}

extern "C" int32_t zrtFaultPending(const char* lpszOperation) {
    Op op;
    // A known name installs the wrapper even if nothing was armed yet; the answer is then 0.
    return operationNamed(lpszOperation, &op) && injecting().pending(op) ? 1 : 0;
}
