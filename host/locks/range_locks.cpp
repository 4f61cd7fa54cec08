#include "host/locks/range_locks.h"

namespace zrt::locks {

RangeLocks& ofdLocks();
RangeLocks& processLocks();

RangeLocks& rangeLocks(LockStyle style) {
    return style == LockStyle::Process ? processLocks() : ofdLocks();
}

}  // namespace zrt::locks
