// The host's file handles, as the other host parts (cache, locks) reach them.
//
// Share modes: an open takes an open-file-description lock (F_OFD_SETLK) on the one byte at
// kShareLockOffset: a write lock for an exclusive open, a read lock for any other. So an
// exclusive open is refused while anyone has the file open, and any open while someone holds
// it exclusively, across processes and across handles of one process alike. The byte lies far
// beyond any data and beyond every record, file and header lock offset (the highest of which
// is below 0x2'0000'0000). A refused open reports EBUSY.
#ifndef ZEPHDBF_HOST_SERVICES_FILES_H
#define ZEPHDBF_HOST_SERVICES_FILES_H

#include <cstdint>
#include <memory>
#include <string>

#include "host/cache/page_cache.h"

namespace zrt {

constexpr uint64_t kShareLockOffset = 0x7FFF'FFFF'0000'0000ull;

struct FileHandle {
    int fd = -1;
    uint32_t uiMode = 0;     // the mode bits of the open
    bool fWritable = false;  // opened for writing (exclusive read-only opens may hold a
                             // read-write descriptor for the share lock; this says what is allowed)
    uint64_t ulPos = 0;
    // The size of the file on the disk, kept from the open on while no one else may change
    // the file (an exclusive open), so that sizes need not ask the system.
    bool sizeKept = false;
    uint64_t diskSize = 0;
    std::string fullName;
    std::unique_ptr<PageCache> cache;  // made at the first page request
};

// The open handle h, or null (and EBADF as the last error).
FileHandle* fileHandle(int32_t h);
// The descriptor of an open handle, or -1.
int fileDescriptor(int32_t h);
// Sets the error zrtFileLastError reports.
void setFileError(int error);

}  // namespace zrt

#endif
