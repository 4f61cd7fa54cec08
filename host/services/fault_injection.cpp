// Fault injection: the n-th disk operation of a kind fails with a chosen errno. Reads and
// writes are counted where they reach the disk, so page-cache fills and write-backs count as
// well as direct reads and writes.
#include "host/services/fault_injection.h"

#include <cerrno>
#include <cstring>

#include "host/runtime.h"

namespace zrt {
namespace {

struct Fault {
    uint32_t remaining;  // calls until the failing one; 0 = off
    int error;
};
Fault faults[static_cast<int>(FaultOp::Count)];

}  // namespace

bool faultFires(FaultOp op) {
    Fault& f = faults[static_cast<int>(op)];
    if (f.remaining == 0 || --f.remaining != 0) return false;
    errno = f.error;
    return true;
}

}  // namespace zrt

extern "C" void zrtFaultInject(const char* lpszOperation, uint32_t uiNth, int32_t iErrno) {
    static const char* const names[] = {"read", "write", "seek", "size", "open", "commit"};
    if (lpszOperation == nullptr) return;
    for (int i = 0; i < static_cast<int>(zrt::FaultOp::Count); ++i) {
        if (std::strcmp(lpszOperation, names[i]) == 0) {
            zrt::faults[i] = {uiNth, iErrno != 0 ? iErrno : EIO};
            return;
        }
    }
}
