// The host's lock services: record, file and header locks relative to the descriptor's lock
// base, on the file behind the descriptor's handle.
//
// One handle may hold the file lock and record locks at once (a record locked while the file
// lock is held). The system merges such overlapping locks of one owner into one range, so
// removing a record's byte would punch a hole in the file lock, and removing the file lock
// would drop the record locks. The services therefore keep, per handle, which record locks
// and whether the file lock are held, and remove only bytes no other held lock still covers.
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "driver/host_services.h"
#include "host/locks/byte_range.h"
#include "host/locks/lock_services.h"
#include "host/services/files.h"

namespace zrt::locks {
namespace {

constexpr uint64_t kFileLockLength = 0xFFFFFFFFull;

struct HeldLocks {
    bool fileLocked = false;
    uint64_t fileStart = 0;
    std::set<uint64_t> records;  // offsets of the record bytes held
};

std::mutex registryMutex;
std::map<int32_t, HeldLocks> registry;
std::atomic<uint64_t> serviceCalls{0};

uint64_t headerOffset(const DBFLOCKDESC* d) {
    return d->ulLockBase;
}
uint64_t recordOffset(const DBFLOCKDESC* d, uint32_t recNo) {
    return uint64_t(d->ulLockBase) + recNo;
}
uint64_t fileStart(const DBFLOCKDESC* d) {
    return uint64_t(d->ulLockBase) + 1;
}

bool insideFileLock(const HeldLocks& held, uint64_t offset) {
    return held.fileLocked && offset >= held.fileStart && offset - held.fileStart < kFileLockLength;
}

uint32_t timeoutMs() {
    return zrtSettingGet(ZRT_SET_LOCKTIMEOUT);
}

// A refused lock leaves its reason as the file service's last error (EAGAIN: held by another).
int32_t refused() {
    setFileError(errno);
    return 0;
}

// The descriptor of a lock descriptor's handle; counts the call.
int enter(const DBFLOCKDESC* d) {
    serviceCalls.fetch_add(1, std::memory_order_relaxed);
    return d ? fileDescriptor(d->hLockFile) : -1;
}

}  // namespace
}  // namespace zrt::locks

using namespace zrt::locks;

extern "C" {

int32_t NetRlck(DBFLOCKDESC* lpDesc, uint32_t ulRecNo) {
    const int fd = enter(lpDesc);
    const uint64_t offset = recordOffset(lpDesc, ulRecNo);
    if (!placeRange(fd, offset, 1, zrt::LockKind::Write, timeoutMs())) return refused();
    std::lock_guard<std::mutex> guard(registryMutex);
    registry[lpDesc->hLockFile].records.insert(offset);
    return 1;
}

int32_t NetRunl(DBFLOCKDESC* lpDesc, uint32_t ulRecNo) {
    const int fd = enter(lpDesc);
    if (fd < 0) return 0;
    const uint64_t offset = recordOffset(lpDesc, ulRecNo);
    std::lock_guard<std::mutex> guard(registryMutex);
    HeldLocks& held = registry[lpDesc->hLockFile];
    held.records.erase(offset);
    if (!insideFileLock(held, offset)) removeRange(fd, offset, 1);
    return 1;
}

int32_t NetFlck(DBFLOCKDESC* lpDesc) {
    const int fd = enter(lpDesc);
    const uint64_t start = fileStart(lpDesc);
    if (!placeRange(fd, start, kFileLockLength, zrt::LockKind::Write, timeoutMs()))
        return refused();
    std::lock_guard<std::mutex> guard(registryMutex);
    HeldLocks& held = registry[lpDesc->hLockFile];
    held.fileLocked = true;
    held.fileStart = start;
    return 1;
}

int32_t NetFunl(DBFLOCKDESC* lpDesc) {
    const int fd = enter(lpDesc);
    if (fd < 0) return 0;
    std::lock_guard<std::mutex> guard(registryMutex);
    HeldLocks& held = registry[lpDesc->hLockFile];
    const uint64_t start = held.fileLocked ? held.fileStart : fileStart(lpDesc);
    const uint64_t end = start + kFileLockLength;
    held.fileLocked = false;
    // Remove the range in the pieces between the record locks still held, so that no held
    // record's byte is free for a moment.
    uint64_t from = start;
    for (auto it = held.records.lower_bound(start); it != held.records.end() && *it < end; ++it) {
        removeRange(fd, from, *it - from);
        from = *it + 1;
    }
    removeRange(fd, from, end - from);
    return 1;
}

int32_t NetAlck(DBFLOCKDESC* lpDesc) {
    const int fd = enter(lpDesc);
    return placeRange(fd, headerOffset(lpDesc), 1, zrt::LockKind::Write, timeoutMs()) ? 1
                                                                                      : refused();
}

int32_t NetAunl(DBFLOCKDESC* lpDesc) {
    const int fd = enter(lpDesc);
    if (fd < 0) return 0;
    removeRange(fd, headerOffset(lpDesc), 1);
    return 1;
}

void zrtLockHandleClosed(int32_t h) {
    std::lock_guard<std::mutex> guard(registryMutex);
    registry.erase(h);
}

uint64_t zrtLockServiceCalls(void) {
    return serviceCalls.load(std::memory_order_relaxed);
}

}  // extern "C"
