// Faults injected into the file services for tests (zrtFaultInject in host/runtime.h).
#ifndef ZEPHDBF_HOST_SERVICES_FAULT_INJECTION_H
#define ZEPHDBF_HOST_SERVICES_FAULT_INJECTION_H

namespace zrt {

enum class FaultOp { Read, Write, Seek, Size, Open, Commit, Count };

// True when this call of the operation is the one chosen to fail; errno is then set to the
// chosen error. Each injected fault fires once.
bool faultFires(FaultOp op);

}  // namespace zrt

#endif
