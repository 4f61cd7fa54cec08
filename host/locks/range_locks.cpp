/*
 * Maps a lock style to its one implementation; a setting other than ZRT_LOCKSTYLE_PROCESS, like a
 * style other than Process, ends at open-file-description locks.
 */
#include "host/locks/range_locks.h"

#include "driver/host_services.h"

namespace zrt::locks {

RangeLocks& ofdLocks();
RangeLocks& processLocks();

RangeLocks& rangeLocks(LockStyle style) {
    return style == LockStyle::Process ? processLocks() : ofdLocks();
}

LockStyle configuredLockStyle() {
    return zrtSettingGet(ZRT_SET_LOCKSTYLE) == ZRT_LOCKSTYLE_PROCESS
               ? LockStyle::Process
               : LockStyle::OpenFileDescription;
}

}  // namespace zrt::locks
