// Reading the bytes of streams that still lie in their compound file.
#include "host/storage/cfb_tree.h"

#include <new>
#include <utility>

#include "host/platform/platform.h"

namespace zrt::cfb {

namespace {
constexpr uint32_t kMaxRun = 2048;  // sectors read in one call (1 MiB)
}

SourceFile::~SourceFile() {
    if (fd >= 0) platform().close(fd);
}

Node::~Node() {
    // Children that nobody else holds are moved onto a list and emptied there, so each node
    // is destroyed without children of its own and no destructor calls another.
    std::shared_ptr<Node> pending;
    auto detachChildren = [&pending](Node& n) {
        for (auto& kv : n.children) {
            if (kv.second.use_count() != 1) continue;
            kv.second->nextToFree = std::move(pending);
            pending = std::move(kv.second);
        }
        n.children.clear();
    };
    detachChildren(*this);
    while (pending) {
        std::shared_ptr<Node> n = std::move(pending);
        pending = std::move(n->nextToFree);
        detachChildren(*n);
    }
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
        size_t got = 0;
        if (!platform().read(node.source->fd, at, buf, want, &got) || got != want) return false;
        buf += got;
        pos += got;
        n -= got;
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
