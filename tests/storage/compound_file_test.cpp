// Compound files written here: their layout, their round trip, and what other readers see.
#include <gtest/gtest.h>

#include "host/storage/cfb_format.h"
#include "storage_test_util.h"
#include "support/test_host.h"

using namespace st;

namespace {

// In transacted mode changes reach the file through the root's commit, so the tests that read a
// file back commit first.
constexpr uint32_t kCreate = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr uint32_t kOpenExclusive = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Lists the file with two independent readers, so that an error shared by this writer and its own
// reader can't go unnoticed. In the expected tree a stream has its size and a storage has -1.
void expectPeersSee(const std::string& path, const std::map<std::string, int64_t>& tree) {
    std::string error;
    EXPECT_EQ(listWithOlefile(path, &error), tree) << error;
    error.clear();
    EXPECT_EQ(listWithGsf(path, &error), tree) << error;
}

TEST(CompoundFile, NewStoreWithCountStreamHasTheSmallestLayout) {
    zt::TempDir dir;
    std::string path = dir.file("CUST.DFL");
    {
        Stg root;
        ASSERT_EQ(createDoc(path, kCreate, root), 0);
        // Four bytes are under the 4096-byte cut-off, so they go to the mini stream; this is why
        // the file needs a mini FAT and a mini stream sector, 5 * 512 = 2560 bytes in all.
        ASSERT_EQ(putStream(root.p, "Number of Substorages", {0, 0, 0, 0}), 0);
        ASSERT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
    }
    auto bytes = zt::readFile(path);
    ASSERT_EQ(bytes.size(), 2560u);  // header, FAT, directory, mini FAT, mini stream
    // Offset 0x1A holds the major version, 3 for 512-byte sectors, and 0x38 the mini stream
    // cut-off.
    EXPECT_EQ(zrt::cfb::get16(&bytes[0x1A]), 3);
    EXPECT_EQ(zrt::cfb::get32(&bytes[0x38]), 4096u);
    expectPeersSee(path, {{"Number of Substorages", 4}});
    EXPECT_EQ(catWithOlefile(path, "Number of Substorages"), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// A FAT sector describes 128 sectors of 512 bytes, so the 109 that the header can name cover
// 7143424 bytes. The 9 MiB stream alone is larger, which forces the DIFAT sectors.
TEST(CompoundFile, StreamsOfEverySizeRoundTripAndOpenInOtherReaders) {
    // Around the mini stream cut-off, the sector size, and past what 109 FAT sectors
    // describe (so the FAT needs DIFAT sectors).
    const std::vector<size_t> sizes = {0,    1,    63,   64,     65,      511,    512,
                                       4095, 4096, 4097, 100000, 3 << 20, 9 << 20};
    zt::TempDir dir;
    std::string path = dir.file("SIZES.DFL");
    std::map<std::string, int64_t> tree;
    {
        Stg root;
        ASSERT_EQ(createDoc(path, kCreate, root), 0);
        Stg deep, deeper;
        ASSERT_EQ(IStorage_CreateStorage(root.p, w("Deep").c_str(), STGM_READWRITE, &deep.p), 0);
        ASSERT_EQ(IStorage_CreateStorage(deep.p, w("Er").c_str(), STGM_READWRITE, &deeper.p), 0);
        tree["Deep"] = tree["Deep/Er"] = -1;
        for (size_t i = 0; i < sizes.size(); ++i) {
            std::string name = "S" + std::to_string(sizes[i]);
            // Spreads the streams over the root and two nested storages by i % 3. The reading loop
            // below repeats the same choice, and the two must stay in step.
            HostStorage* where = i % 3 == 0 ? root.p : i % 3 == 1 ? deep.p : deeper.p;
            std::string prefix = i % 3 == 0 ? "" : i % 3 == 1 ? "Deep/" : "Deep/Er/";
            ASSERT_EQ(putStream(where, name, pattern(sizes[i], uint32_t(i))), 0);
            tree[prefix + name] = int64_t(sizes[i]);
        }
        ASSERT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
    }
    Stg root;
    // Reads the tree back from the committed file, not from the objects that wrote it.
    ASSERT_EQ(openDoc(path, kOpenExclusive, root), 0);
    EXPECT_EQ(listTree(root.p), tree);
    Stg deep, deeper;
    ASSERT_EQ(IStorage_OpenStorage(root.p, w("Deep").c_str(), STGM_READWRITE, &deep.p), 0);
    ASSERT_EQ(IStorage_OpenStorage(deep.p, w("Er").c_str(), STGM_READWRITE, &deeper.p), 0);
    for (size_t i = 0; i < sizes.size(); ++i) {
        HostStorage* where = i % 3 == 0 ? root.p : i % 3 == 1 ? deep.p : deeper.p;
        std::vector<uint8_t> got;
        ASSERT_TRUE(getStream(where, "S" + std::to_string(sizes[i]), got));
        EXPECT_EQ(got, pattern(sizes[i], uint32_t(i))) << sizes[i];
    }
    expectPeersSee(path, tree);
    // Index 7 falls in Deep and index 8 in Deep/Er. The two sizes sit on either side of the
    // cut-off: 4095 bytes is the largest stream kept in mini sectors, 4096 the smallest in
    // ordinary ones. Index 12, 9 << 20 = 9437184 bytes, is in the root.
    EXPECT_EQ(catWithOlefile(path, "Deep/S4095"), pattern(4095, 7));
    EXPECT_EQ(catWithOlefile(path, "Deep/Er/S4096"), pattern(4096, 8));
    EXPECT_EQ(catWithOlefile(path, "S9437184"), pattern(9 << 20, 12));
}

TEST(CompoundFile, ManyElementsKeepTheirNamesInAnyCase) {
    zt::TempDir dir;
    std::string path = dir.file("MANY.DFL");
    std::map<std::string, int64_t> tree;
    {
        Stg root;
        ASSERT_EQ(createDoc(path, kCreate, root), 0);
        // Makes 1500 storages with one stream each, 3001 directory entries with the root. At four
        // entries to a sector the directory chain is 751 sectors long. The stream sizes run from 0
        // to 1499 bytes, so all the data goes through the mini stream.
        for (int i = 0; i < 1500; ++i) {
            std::string name = (i % 2 ? "photo" : "LOGO") + std::to_string(i);
            Stg sub;
            ASSERT_EQ(IStorage_CreateStorage(root.p, w(name).c_str(), STGM_READWRITE, &sub.p), 0);
            ASSERT_EQ(putStream(sub.p, "Contents", pattern(size_t(i), uint32_t(i))), 0);
            tree[name] = -1;
            tree[name + "/Contents"] = i;
        }
        ASSERT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
    }
    Stg root;
    ASSERT_EQ(openDoc(path, kOpenExclusive, root), 0);
    EXPECT_EQ(listTree(root.p), tree);
    // Names are found whatever their case, as the format orders them.
    Stg sub;
    // Written as photo1499, because odd numbers get the lower-case name; its stream was written as
    // Contents.
    ASSERT_EQ(IStorage_OpenStorage(root.p, w("PHOTO1499").c_str(), STGM_READWRITE, &sub.p), 0);
    std::vector<uint8_t> got;
    ASSERT_TRUE(getStream(sub.p, "CONTENTS", got));
    EXPECT_EQ(got, pattern(1499, 1499));
    expectPeersSee(path, tree);
}

TEST(CompoundFile, NameOrderAndNameRules) {
    using zrt::cfb::compareNames;
    // Length decides first and the letters, folded to upper case, only between names of equal
    // length. So PHOTO12 comes before the longer "Number of Substorages" although P follows N. The
    // directory tree is searched in this order, so a writer that used another would leave names
    // that readers can't find.
    EXPECT_LT(compareNames(u"LOGO2", u"PHOTO1"), 0);
    EXPECT_LT(compareNames(u"PHOTO1", u"PHOTO12"), 0);
    EXPECT_LT(compareNames(u"PHOTO12", u"Number of Substorages"), 0);
    EXPECT_LT(compareNames(u"ABC", u"abd"), 0);
    EXPECT_EQ(compareNames(u"photo1", u"PHOTO1"), 0);
    EXPECT_EQ(compareNames(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);
    EXPECT_EQ(compareNames(u"\u0436", u"\u0416"), 0);

    zt::TempDir dir;
    Stg root;
    ASSERT_EQ(createDoc(dir.file("N.DFL"), kCreate, root), 0);
    ASSERT_EQ(putStream(root.p, "PHOTO1", {1}), 0);
    Stm again;
    // A name that differs only in case is the same name, so the second create must fail.
    EXPECT_NE(IStorage_CreateStream(root.p, w("photo1").c_str(), STGM_READWRITE, &again.p), 0);
    Stg asStorage;
    // The name exists but belongs to a stream, so it can't be opened as a storage.
    EXPECT_NE(IStorage_OpenStorage(root.p, w("PHOTO1").c_str(), STGM_READWRITE, &asStorage.p), 0);
    // An empty name, the three characters / : ! that names may not hold, and 32 characters. The
    // name field has room for 32 UTF-16 units including the closing null, so 31 is the longest
    // name.
    for (const std::u16string& bad :
         {std::u16string(), std::u16string(u"a/b"), std::u16string(u"a:b"), std::u16string(u"x!"),
          std::u16string(32, u'A')}) {
        Stm s;
        EXPECT_NE(IStorage_CreateStream(root.p, bad.c_str(), STGM_READWRITE, &s.p), 0);
    }
    Stm longest;
    EXPECT_EQ(
        IStorage_CreateStream(root.p, std::u16string(31, u'A').c_str(), STGM_READWRITE, &longest.p),
        0);
}

TEST(CompoundFile, StreamSeekReadWrite) {
    zt::TempDir dir;
    Stg root;
    ASSERT_EQ(createDoc(dir.file("S.DFL"), kCreate, root), 0);
    Stm s;
    ASSERT_EQ(IStorage_CreateStream(root.p, w("x").c_str(), STGM_READWRITE, &s.p), 0);
    uint64_t pos = 0;
    // Seeking past the end is allowed and does not change the size; the write that follows makes
    // it 10 + 2 = 12.
    ASSERT_EQ(IStream_Seek(s.p, 10, STREAM_SEEK_SET, &pos), 0);
    uint32_t n = 0;
    ASSERT_EQ(IStream_Write(s.p, "ab", 2, &n), 0);
    uint64_t size = 0;
    IStream_Size(s.p, &size);
    EXPECT_EQ(size, 12u);  // the gap reads as zeros
    // 12 - 13 would be a position before the start, which is refused.
    EXPECT_NE(IStream_Seek(s.p, -13, STREAM_SEEK_END, &pos), 0);
    // Position 9 is the last byte of the gap, so the read gives one zero and then "ab".
    ASSERT_EQ(IStream_Seek(s.p, -3, STREAM_SEEK_END, &pos), 0);
    char buf[8] = {};
    // Asking for 8 bytes with 3 left succeeds and reports 3; the next read, at the end, succeeds
    // with 0. Callers have to look at the count, not the result, to find the end.
    ASSERT_EQ(IStream_Read(s.p, buf, 8, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::string(buf, 3), std::string("\0ab", 3));
    ASSERT_EQ(IStream_Read(s.p, buf, 8, &n), 0);
    EXPECT_EQ(n, 0u);
}

}  // namespace

namespace {

// Storages nest as deep as the bound and no deeper, in what is written and in what is read.
TEST(CompoundFile, StoragesNestUpToTheBound) {
    zt::TempDir dir;
    std::string path = dir.file("DEEP.DFL");
    {
        Stg root;
        ASSERT_EQ(createDoc(path, kCreate, root), 0);
        // Element 0 is borrowed from root and the others are owned by this list. The release loop
        // below therefore goes from the deepest storage down to index 1 and leaves the root alone.
        std::vector<HostStorage*> chain{root.p};
        for (uint32_t level = 1; level <= zrt::cfb::kMaxStorageDepth; ++level) {
            HostStorage* sub = nullptr;
            ASSERT_EQ(IStorage_CreateStorage(chain.back(), w("S").c_str(), STGM_READWRITE, &sub), 0)
                << level;
            chain.push_back(sub);
        }
        HostStorage* tooDeep = nullptr;
        // The chain already has kMaxStorageDepth storages under the root, so one more must be
        // refused.
        EXPECT_NE(IStorage_CreateStorage(chain.back(), w("S").c_str(), STGM_READWRITE, &tooDeep),
                  0);
        ASSERT_EQ(putStream(chain.back(), "leaf", {7}), 0);
        for (size_t i = chain.size() - 1; i > 0; --i) IStorage_Release(chain[i]);
        ASSERT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
    }
    Stg root;
    ASSERT_EQ(openDoc(path, kOpenExclusive, root), 0);
    std::string leaf;
    // Builds the path with one "S/" for each level, as listTree names nested elements.
    for (uint32_t level = 1; level <= zrt::cfb::kMaxStorageDepth; ++level) leaf += "S/";
    EXPECT_EQ(listTree(root.p).count(leaf + "leaf"), 1u);
}

}  // namespace
