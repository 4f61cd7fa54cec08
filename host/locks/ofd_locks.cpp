// Open-file-description locks (F_OFD_SETLK), the default style. Classic POSIX record locks
// belong to the process and vanish when any descriptor of the file is closed, so two work
// areas of one program could neither exclude each other nor keep their locks; locks of an open
// file description have neither fault. They need a system that honours them: Linux since 3.15
// on local file systems; some network and FUSE file systems accept them without making other
// machines respect them, which is what the process style is for (process_locks.cpp).
#include <fcntl.h>

#include "host/locks/fcntl_range.h"
#include "host/locks/range_locks.h"

namespace zrt::locks {
namespace {

class OfdLocks final : public RangeLocks {
  public:
    bool opened(int) override { return true; }
    LockAttempt tryLock(int fd, uint64_t start, uint64_t len, LockKind kind) override {
        return fcntlLock(fd, F_OFD_SETLK, start, len, kind);
    }
    void unlock(int fd, uint64_t start, uint64_t len) override {
        fcntlUnlock(fd, F_OFD_SETLK, start, len);
    }
    // The description's locks end with its last descriptor, which is this one.
    std::vector<int> closing(int fd) override { return {fd}; }
};

}  // namespace

RangeLocks& ofdLocks() {
    static OfdLocks locks;
    return locks;
}

}  // namespace zrt::locks
