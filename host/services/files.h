// The host's file handles, as the other host parts (cache, locks) reach them. A handle's
// descriptor comes from the platform (host/platform/platform.h); an open takes the share-mode
// lock of host/locks/share_mode.h.
#ifndef ZEPHDBF_HOST_SERVICES_FILES_H
#define ZEPHDBF_HOST_SERVICES_FILES_H

#include <cstdint>
#include <memory>
#include <string>

#include "host/cache/page_cache.h"
#include "host/services/read_ahead.h"

namespace zrt {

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
    uint64_t device = 0, inode = 0;    // which file it is (FileInfo)
    std::unique_ptr<PageCache> cache;  // made at the first page request
    // Made at the first read ahead of an exclusive handle without a cache, gone with a cache.
    std::unique_ptr<ReadAhead> readAhead;
};

// The open handle h, or null (and EBADF as the last error).
FileHandle* fileHandle(int32_t h);
// The descriptor of an open handle, or -1.
int fileDescriptor(int32_t h);
// Sets the error zrtFileLastError reports.
void setFileError(int error);

}  // namespace zrt

#endif
