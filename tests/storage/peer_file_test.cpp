// A compound file written by another program (gsf createole) opens here, and survives our
// rewrite with the same elements for both readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "storage_test_util.h"
#include "support/test_host.h"

using namespace st;

namespace {

// The listing gsf gives before the rewrite is the expected value: our tree must equal it first,
// then both outside readers must equal it plus the one stream added here.
TEST(PeerFile, FileWrittenByGsfOpensAndRewrites) {
    zt::TempDir dir;
    std::string src = dir.file("in");
    std::filesystem::create_directories(src + "/sub/inner");
    // The sizes lie on both sides of the format's 4096-byte cutoff: 10 and 4095 bytes go to the
    // mini stream, 4096 and 70000 to regular sectors.
    const std::map<std::string, size_t> files = {
        {"tiny.txt", 10}, {"sub/edge.bin", 4096}, {"sub/inner/big.bin", 70000}, {"mini.bin", 4095}};
    for (const auto& [name, size] : files)
        zt::writeFile(src + "/" + name, pattern(size, uint32_t(size)));
    std::string path = dir.file("GSF.DFL");
    // Running inside the directory lets the source be given as plain "in", the name its storage is
    // opened by below.
    ASSERT_EQ(std::system(
                  ("cd '" + dir.path() + "' && gsf createole GSF.DFL in >/dev/null 2>&1").c_str()),
              0);
    std::string error;
    auto seen = listWithGsf(path, &error);
    // An empty map means that gsf failed.
    ASSERT_FALSE(seen.empty()) << error;
    {
        // This scope ends the exclusive open before the outside readers run; root, declared first,
        // is released last.
        Stg root;
        ASSERT_EQ(openDoc(path, STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root), 0);
        EXPECT_EQ(listTree(root.p), seen);
        Stg in, sub, inner;
        ASSERT_EQ(IStorage_OpenStorage(root.p, w("in").c_str(), 0, &in.p), 0);
        ASSERT_EQ(IStorage_OpenStorage(in.p, w("sub").c_str(), 0, &sub.p), 0);
        ASSERT_EQ(IStorage_OpenStorage(sub.p, w("inner").c_str(), 0, &inner.p), 0);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(getStream(inner.p, "big.bin", bytes));
        EXPECT_EQ(bytes, pattern(70000, 70000));
        ASSERT_TRUE(getStream(in.p, "mini.bin", bytes));
        EXPECT_EQ(bytes, pattern(4095, 4095));
        ASSERT_EQ(putStream(in.p, "added", pattern(300, 1)), 0);
        ASSERT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
    }
    seen["in/added"] = 300;
    EXPECT_EQ(listWithGsf(path, &error), seen) << error;
    EXPECT_EQ(listWithOlefile(path, &error), seen) << error;
    EXPECT_EQ(catWithOlefile(path, "in/sub/edge.bin"), pattern(4096, 4096));
    EXPECT_EQ(catWithOlefile(path, "in/tiny.txt"), pattern(10, 10));
}

}  // namespace
