/*
 * Each read is judged against the position and end of the one before. A forward read shorter than
 * kBytes refills the buffer from its own position, and later reads are copied from there until one
 * runs past its end. Writes patch the buffer in place.
 */
#include "host/services/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/platform/platform.h"

namespace zrt {

ReadAhead::Outcome ReadAhead::read(int fd, uint64_t pos, void* into, size_t n, size_t* got) {
    // This must come before lastPos_ and lastEnd_ are overwritten. After 50 bytes at 100, a read
    // starting anywhere from 100 to 150 counts as forward.
    const bool forward = lastPos_ != UINT64_MAX && pos >= lastPos_ && pos <= lastEnd_;
    lastPos_ = pos;
    lastEnd_ = pos + n;
    if (!holds(pos, n)) {
        if (!forward || n >= kBytes) return Outcome::kPassed;
        if (!bytes_) bytes_.reset(new (std::nothrow) uint8_t[kBytes]);
        if (!bytes_) return Outcome::kPassed;
        size_t in = 0;
        if (!platform().read(fd, pos, bytes_.get(), kBytes, &in)) {
            // What came in is not kept: the caller reports the failure, as of a direct read.
            length_ = 0;
            *got = 0;
            return Outcome::kFailed;
        }
        pos_ = pos;
        length_ = in;
    }
    *got = std::min<uint64_t>(n, pos_ + length_ - pos);
    std::memcpy(into, bytes_.get() + (pos - pos_), *got);
    return Outcome::kServed;
}

void ReadAhead::noteWrite(uint64_t pos, const void* bytes, size_t n) {
    // Only the overlap with the kept bytes is copied. With nothing kept the range is empty, so a
    // null bytes_ is never touched.
    const uint64_t from = std::max(pos, pos_), to = std::min(pos + n, pos_ + length_);
    if (from < to)
        std::memcpy(bytes_.get() + (from - pos_), static_cast<const uint8_t*>(bytes) + (from - pos),
                    to - from);
}

void ReadAhead::drop() {
    length_ = 0;
    lastPos_ = UINT64_MAX;
}

}  // namespace zrt
