// Reading the bytes of streams that still lie in their compound file.
#include "host/storage/cfb_tree.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

namespace zrt::cfb {

namespace {
constexpr uint32_t kMaxRun = 2048;  // sectors read in one call (1 MiB)
}

SourceFile::~SourceFile() {
    if (fd >= 0) close(fd);
}

bool readFromFile(const Node& node, uint64_t pos, uint8_t* buf, size_t n) {
    while (n > 0) {
        size_t k = size_t(pos / kSectorSize);
        uint32_t within = uint32_t(pos % kSectorSize);
        if (k >= node.sectors.size()) return false;
        // Neighbouring sectors of the chain are read in one go.
        size_t run = 1;
        while (k + run < node.sectors.size() && run < kMaxRun &&
               node.sectors[k + run] == node.sectors[k] + run)
            ++run;
        uint64_t avail = uint64_t(run) * kSectorSize - within;
        size_t want = n < avail ? n : size_t(avail);
        uint64_t at = (uint64_t(node.sectors[k]) + 1) * kSectorSize + within;
        ssize_t got = pread(node.source->fd, buf, want, off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        pos += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

bool loadIntoMemory(Node& node) {
    if (!node.inFile()) return true;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(node.sourceSize));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!readFromFile(node, 0, bytes.data(), bytes.size())) return false;
    node.data = std::move(bytes);
    node.source.reset();
    node.sectors.clear();
    node.sectors.shrink_to_fit();
    node.sourceSize = 0;
    return true;
}

}  // namespace zrt::cfb
