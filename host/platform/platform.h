// The host's seam to the operating system. Every byte the file services and the page cache
// move, every size they ask for and every byte-range lock they place goes through the one
// installed Platform; nothing else in host/services, host/cache or host/locks calls the system
// for files. The system's implementation (host/platform/posix_platform.cpp and the lock styles
// of host/locks/) is installed from the start; a test installs a forwarding Platform around it
// to make chosen calls fail (host/services/fault_injection.cpp).
//
// Descriptors are the system's own. A failing call returns false (or -1) with errno set to the
// system's error code; it changes nothing a caller could see except where its contract says.
//
// Thread safety: every member may be called from any thread. Calls on one descriptor must not
// overlap with its close; other calls on one descriptor may overlap as the system allows.
#ifndef ZEPHDBF_HOST_PLATFORM_PLATFORM_H
#define ZEPHDBF_HOST_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrt {

// How the byte-range locks of one descriptor are held (host/locks/lock_style.h).
enum class LockStyle : uint32_t {
    // Open-file-description locks: held by the open descriptor, so two descriptors of one
    // process exclude each other and closing one drops only its own locks.
    OpenFileDescription = 0,
    // Classic process-associated POSIX locks, for file systems that do not honour
    // open-file-description locks. The host keeps the guarantees of the other style with a
    // table of its own, within limits that host/locks/process_locks.cpp lists.
    Process = 1,
};

enum class LockKind { Read, Write };

enum class LockAttempt {
    Placed,  // the lock is held
    Busy,    // someone else holds a conflicting lock; asking again later may succeed
    Failed,  // an error that waiting cannot mend (errno says which)
};

struct FileInfo {
    uint64_t size = 0;
    bool directory = false;
    // Which file it is: equal for two descriptors of one file, whatever names they were opened by.
    uint64_t device = 0;
    uint64_t inode = 0;
};

class Platform {
  public:
    virtual ~Platform() = default;

    // Opens the file at path with the open(2) flags (close-on-exec is always added; O_CREAT
    // makes the file with mode 0666 less the umask). Every lock later placed on the
    // descriptor is held in the given style, for the life of the descriptor. Returns the
    // descriptor (>= 0), or -1 with errno set.
    virtual int open(const std::string& path, int flags, LockStyle style) = 0;

    // The size of the open file on the disk, whether it is a folder, and which file it is.
    // False with errno set.
    virtual bool stat(int fd, FileInfo* info) = 0;

    // Reads up to n bytes at pos, repeating after interruptions and partial reads. *got is
    // the count read, fewer than n only at the end of the file. False with errno set on an
    // error; *got is then the count read before it.
    virtual bool read(int fd, uint64_t pos, void* buf, size_t n, size_t* got) = 0;

    // Writes n bytes at pos, repeating after interruptions and partial writes. False with
    // errno set on an error (ENOSPC when the system accepts no more bytes); *put is the count
    // written before it, and those bytes are in the file.
    virtual bool write(int fd, uint64_t pos, const void* buf, size_t n, size_t* put) = 0;

    // Sets the file's size: bytes past it go, a gap reads as zeros. Requires a descriptor open
    // for writing. False with errno set.
    virtual bool truncate(int fd, uint64_t size) = 0;

    // Returns once the file's bytes and size are on the disk. False with errno set.
    virtual bool sync(int fd) = 0;

    // Removes the file's name from its folder (open descriptors of it keep working). False
    // with errno set (ENOENT when there is no such file).
    virtual bool remove(const std::string& path) = 0;

    // Gives the descriptor up; the locks it holds end. The descriptor must not be used after
    // the call, also when it fails (false with errno set: the system reported a late write
    // error).
    virtual bool close(int fd) = 0;

    // One attempt, without waiting, to lock len bytes from start (len > 0). A write lock
    // excludes every other lock on those bytes, a read lock only write locks. A descriptor
    // opened read-only cannot take a write lock: it gets a read lock, which still keeps every
    // writer off those bytes (its user cannot change the file anyway). Bytes the descriptor
    // already holds take the new kind. Failed with errno set: EBADF for a descriptor that is
    // not open, the system's error otherwise.
    virtual LockAttempt tryLock(int fd, uint64_t start, uint64_t len, LockKind kind) = 0;

    // Gives up the descriptor's locks on len bytes from start; bytes it does not hold are left
    // alone. Never fails in a way the caller could mend.
    virtual void unlock(int fd, uint64_t start, uint64_t len) = 0;
};

// The installed platform; the system's until a test installs another.
Platform& platform();

// Installs p (null: the system's platform again) and returns the one installed before. The
// caller keeps p alive while it is installed. Descriptors opened through the previous
// platform stay valid: a replacement must forward to it (as a wrapper does).
Platform* installPlatform(Platform* p);

// The system's own platform.
Platform& systemPlatform();

}  // namespace zrt

#endif
