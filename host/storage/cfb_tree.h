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

struct Node {
    std::u16string name;
    uint8_t type = kTypeStorage;  // kTypeRoot, kTypeStorage or kTypeStream
    uint8_t clsid[16] = {};
    uint32_t stateBits = 0;
    uint64_t created = 0;
    uint64_t modified = 0;
    std::vector<uint8_t> data;  // a stream's bytes
    std::map<std::u16string, std::shared_ptr<Node>, NameLess> children;

    bool isStream() const { return type == kTypeStream; }
};

using NodePtr = std::shared_ptr<Node>;

// A new, empty root storage.
inline NodePtr newRoot() {
    auto root = std::make_shared<Node>();
    root->name = u"Root Entry";
    root->type = kTypeRoot;
    return root;
}

}  // namespace zrt::cfb

#endif
