#include "host/locks/range_locks.h"

namespace zrt::locks {

RangeLocks& ofdLocks();

RangeLocks& rangeLocks(LockStyle) {
    return ofdLocks();
}

}  // namespace zrt::locks
