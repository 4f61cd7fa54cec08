// Classic POSIX record locks (F_SETLK), the style for file systems that do not honour
// open-file-description locks: some network file systems (NFS clients among them, and SMB
// mounts) and FUSE file systems accept those without making other machines respect them,
// while they do pass classic locks on to the server.
//
// The system ties classic locks to the process, not to the descriptor, which brings two faults
// that this style hides behind a table of its own:
// - Two descriptors of one process never conflict: a second work area of the program would be
//   granted a lock the first holds, and its unlock would free the first one's lock too. So the
//   table records which descriptor holds which bytes of each file (by device and inode, so two
//   names of one file are one file): a request that conflicts with a lock another descriptor
//   of this process holds is answered Busy without asking the system, and the system is asked
//   to unlock only bytes that no other descriptor of the process still holds.
// - Closing any descriptor of a file drops every lock the process holds on that file. So a
//   descriptor given up while other descriptors of the same file are open stays open, unused,
//   and is closed with the last of them. A program that opens one table in many work areas
//   thus keeps a descriptor for each until the last closes.
// What the table cannot mend, and users of this style must know:
// - A descriptor of the file that other code of the process opens and closes without the host
//   (a direct open and close, a stream that reads the file) drops every lock the process holds
//   on that file when it closes, with no notice to anyone.
// - Locks are not inherited by a child process, and a child made with fork must not go on
//   using the host's files of its parent: the table it inherits describes locks it does not
//   hold.
// - The system merges and splits the process's ranges freely, so its view of who holds what
//   within the process is the table's, never the system's.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <unordered_map>

#include "host/locks/fcntl_range.h"
#include "host/locks/range_locks.h"

namespace zrt::locks {
namespace {

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator<(const FileId& o) const {
        return device != o.device ? device < o.device : inode < o.inode;
    }
};

// Bytes [start, end) that one descriptor holds.
struct Held {
    int fd;
    uint64_t start;
    uint64_t end;
    LockKind kind;
};

struct OpenFile {
    std::vector<int> open;      // descriptors the host uses
    std::vector<int> heldBack;  // given up, closed with the last of `open`
    std::vector<Held> held;
};

struct Descriptor {
    FileId file;
    bool readOnly;
};

class ProcessLocks final : public RangeLocks {
  public:
    bool opened(int fd) override {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        const FileId id{st.st_dev, st.st_ino};
        std::lock_guard<std::mutex> guard(mutex_);
        files_[id].open.push_back(fd);
        descriptors_[fd] = {id, openedReadOnly(fd)};
        return true;
    }

    LockAttempt tryLock(int fd, uint64_t start, uint64_t len, LockKind kind) override {
        std::lock_guard<std::mutex> guard(mutex_);
        auto d = descriptors_.find(fd);
        if (d == descriptors_.end()) {
            errno = EBADF;
            return LockAttempt::Failed;
        }
        if (d->second.readOnly) kind = LockKind::Read;
        OpenFile& file = files_[d->second.file];
        const uint64_t end = start + len;
        for (const Held& h : file.held) {
            const bool overlaps = h.start < end && start < h.end;
            if (h.fd != fd && overlaps && (h.kind == LockKind::Write || kind == LockKind::Write)) {
                errno = EAGAIN;
                return LockAttempt::Busy;
            }
        }
        const LockAttempt r = fcntlLock(fd, F_SETLK, start, len, kind);
        if (r != LockAttempt::Placed) return r;
        forget(file, fd, start, end);
        file.held.push_back({fd, start, end, kind});
        return LockAttempt::Placed;
    }

    void unlock(int fd, uint64_t start, uint64_t len) override {
        std::lock_guard<std::mutex> guard(mutex_);
        auto d = descriptors_.find(fd);
        if (d == descriptors_.end() || len == 0) return;
        OpenFile& file = files_[d->second.file];
        forget(file, fd, start, start + len);
        release(file, fd, start, start + len);
    }

    std::vector<int> closing(int fd) override {
        std::lock_guard<std::mutex> guard(mutex_);
        auto d = descriptors_.find(fd);
        if (d == descriptors_.end()) return {fd};
        const FileId id = d->second.file;
        descriptors_.erase(d);
        OpenFile& file = files_[id];
        std::vector<Held> ending;
        for (const Held& h : file.held) {
            if (h.fd == fd) ending.push_back(h);
        }
        std::erase_if(file.held, [fd](const Held& h) { return h.fd == fd; });
        for (const Held& h : ending) release(file, fd, h.start, h.end);
        std::erase(file.open, fd);
        if (!file.open.empty()) {
            file.heldBack.push_back(fd);
            return {};
        }
        std::vector<int> now = std::move(file.heldBack);
        now.push_back(fd);
        files_.erase(id);
        return now;
    }

  private:
    // Takes [start, end) out of what fd holds, cutting the ranges that reach beyond it.
    static void forget(OpenFile& file, int fd, uint64_t start, uint64_t end) {
        std::vector<Held> kept;
        for (const Held& h : file.held) {
            if (h.fd != fd || h.end <= start || end <= h.start) {
                kept.push_back(h);
                continue;
            }
            if (h.start < start) kept.push_back({fd, h.start, start, h.kind});
            if (end < h.end) kept.push_back({fd, end, h.end, h.kind});
        }
        file.held = std::move(kept);
    }

    // Asks the system to unlock the bytes of [start, end) that no descriptor still holds; the
    // others stay locked for the process (they can only be read locks of other descriptors).
    static void release(const OpenFile& file, int fd, uint64_t start, uint64_t end) {
        std::vector<std::pair<uint64_t, uint64_t>> covered;
        for (const Held& h : file.held) {
            if (h.start < end && start < h.end) {
                covered.emplace_back(std::max(h.start, start), std::min(h.end, end));
            }
        }
        std::sort(covered.begin(), covered.end());
        uint64_t from = start;
        for (const auto& [s, e] : covered) {
            if (s > from) fcntlUnlock(fd, F_SETLK, from, s - from);
            from = std::max(from, e);
        }
        if (from < end) fcntlUnlock(fd, F_SETLK, from, end - from);
    }

    std::mutex mutex_;
    std::map<FileId, OpenFile> files_;
    std::unordered_map<int, Descriptor> descriptors_;
};

}  // namespace

RangeLocks& processLocks() {
    static ProcessLocks locks;
    return locks;
}

}  // namespace zrt::locks
