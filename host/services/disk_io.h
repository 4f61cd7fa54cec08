// Positioned reads and writes on a descriptor, the one place where file bytes reach the disk
// (and where injected read and write faults strike).
#ifndef ZEPHDBF_HOST_SERVICES_DISK_IO_H
#define ZEPHDBF_HOST_SERVICES_DISK_IO_H

#include <cstddef>
#include <cstdint>

namespace zrt {

// Reads up to n bytes at pos; stores the count read in *got (short at the end of the file).
// False on an error, with errno set and *got the count read before it.
bool diskRead(int fd, uint64_t pos, void* buf, size_t n, size_t* got);
// Writes n bytes at pos; false on an error (errno set) after *put bytes were written.
bool diskWrite(int fd, uint64_t pos, const void* buf, size_t n, size_t* put);

}  // namespace zrt

#endif
