// Commits generation after generation of a store until it is killed: after each commit it
// appends the generation's number to a report file. Used by the crash test.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "storage_test_util.h"

using namespace st;

namespace {

// A store without a "gen" stream counts as generation 0, so the first commit writes 1.
uint32_t generationOf(HostStorage* root) {
    HostStream* s = nullptr;
    uint32_t gen = 0, got = 0;
    if (IStorage_OpenStream(root, w("gen").c_str(), 0, &s) == 0) IStream_Read(s, &gen, 4, &got);
    IStream_Release(s);
    return gen;
}

bool putBytes(HostStorage* stg, const std::string& name, const std::vector<uint8_t>& bytes) {
    HostStream* s = nullptr;
    uint32_t n = 0;
    bool ok = IStorage_CreateStream(stg, w(name).c_str(), STGM_CREATE | STGM_READWRITE, &s) == 0 &&
              IStream_Write(s, bytes.data(), uint32_t(bytes.size()), &n) == 0;
    IStream_Release(s);
    return ok;
}

}  // namespace

// There is no successful exit: 2 is a bad argument count or report file, 3 a failed open, 4 a
// failed change or commit, 5 a failed report.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::u16string store = w(argv[1]);
    int report = open(argv[2], O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (report < 0) return 2;
    for (;;) {
        HostStorage* root = nullptr;
        if (StgOpenStorage(store.c_str(), nullptr,
                           STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                           &root) != 0)
            return 3;
        // The number comes from the reopened store, not from a counter, so a restarted run
        // continues where the last commit ended.
        uint32_t gen = generationOf(root) + 1;
        std::vector<uint8_t> g(4);
        std::memcpy(g.data(), &gen, 4);
        HostStorage* sub = nullptr;
        std::string subName = "OBJ" + std::to_string(gen % 7);
        // Sizes and seeds follow from gen alone, so the contents can be recomputed from it.
        // Generation 40 writes 316760 % 300000 = 16760 payload bytes and 40 bytes in OBJ5. A
        // failed step stops the chain before the commit.
        bool ok = putBytes(root, "gen", g) &&
                  putBytes(root, "payload", pattern((gen * 7919u) % 300000u, gen)) &&
                  IStorage_CreateStorage(root, w(subName).c_str(), STGM_CREATE | STGM_READWRITE,
                                         &sub) == 0 &&
                  putBytes(sub, "Contents", pattern(gen % 5000u, gen + 1)) &&
                  IStorage_Commit(root, 1) == 0;
        IStorage_Release(sub);
        // The exclusive open must end before the next round opens the store again.
        IStorage_Release(root);
        if (!ok) return 4;
        // Reporting after the commit means a kill between the two leaves the store one generation
        // ahead of the report, never behind it.
        if (write(report, &gen, 4) != 4) return 5;
    }
}
