// The in-memory form of a compound file: a tree of storages and streams. The reader builds
// it from a file, the open storages and streams change it, the writer turns it into a file.
#ifndef ZEPHDBF_HOST_STORAGE_CFB_TREE_H
#define ZEPHDBF_HOST_STORAGE_CFB_TREE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/storage/cfb_format.h"

namespace zrt::cfb {

// A compound file whose sectors still hold the bytes of streams not read yet. It stays open
// for as long as any stream refers to it, also after a commit has put a new file in its place.
struct SourceFile {
    explicit SourceFile(int descriptor) : fd(descriptor) {}
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    int fd;
};

struct Node {
    Node() = default;
    // Frees the subtree one node at a time, without recursion: a tree may nest as deep as
    // the file's directory is long.
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    std::u16string name;
    uint8_t type = kTypeStorage;  // kTypeRoot, kTypeStorage or kTypeStream
    uint8_t clsid[16] = {};
    uint32_t stateBits = 0;
    uint64_t created = 0;
    uint64_t modified = 0;
    std::vector<uint8_t> data;  // a stream's bytes, when held in memory
    // A large stream is read only when it is used: until then its bytes lie in these
    // sectors of the source file.
    std::shared_ptr<SourceFile> source;
    std::vector<uint32_t> sectors;
    uint64_t sourceSize = 0;
    std::map<std::u16string, std::shared_ptr<Node>, NameLess> children;
    // Links the nodes whose children the destructor has still to free.
    std::shared_ptr<Node> nextToFree;

    bool isStream() const { return type == kTypeStream; }
    bool inFile() const { return source != nullptr; }
    uint64_t size() const { return inFile() ? sourceSize : data.size(); }
};

using NodePtr = std::shared_ptr<Node>;

// A new, empty root storage.
inline NodePtr newRoot() {
    auto root = std::make_shared<Node>();
    root->name = u"Root Entry";
    root->type = kTypeRoot;
    return root;
}

// Reads n bytes from position pos of a stream that lies in its source file (pos + n must
// not pass its size); false when the file cannot be read.
bool readFromFile(const Node& node, uint64_t pos, uint8_t* buf, size_t n);
// Brings a stream's bytes into memory (so that it can change); false on a read failure or
// when memory is refused, the stream then stays as it was.
bool loadIntoMemory(Node& node);

}  // namespace zrt::cfb

#endif
