// Damaged and hostile compound files are refused with a failure result: no crash, no endless
// loop, no allocation beyond what the file holds.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "host/storage/cfb_format.h"
#include "storage_test_util.h"
#include "support/test_host.h"

using namespace st;
using zrt::cfb::put16;
using zrt::cfb::put32;

namespace {

constexpr uint32_t kOpen = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Root entry 0, "S" 1 (a storage), "small" 2 (100 bytes, mini sectors 0-1), "big" 3 (in S,
// 5000 bytes). Sectors: 0 FAT, 1 directory, 2 mini FAT, 3 mini stream, 4-13 "big".
std::vector<uint8_t> reference(const zt::TempDir& dir) {
    // 100 bytes need two 64-byte mini sectors and 5000 bytes need ten 512-byte sectors. The damage
    // cases address these elements by fixed offsets, so a change in what is stored here, or in
    // which order, moves their targets.
    std::string path = dir.file("REF.DFL");
    Stg root;
    EXPECT_EQ(createDoc(path, STGM_TRANSACTED | STGM_CREATE | STGM_READWRITE, root), 0);
    Stg sub;
    EXPECT_EQ(IStorage_CreateStorage(root.p, w("S").c_str(), STGM_READWRITE, &sub.p), 0);
    EXPECT_EQ(putStream(root.p, "small", pattern(100, 1)), 0);
    EXPECT_EQ(putStream(sub.p, "big", pattern(5000, 2)), 0);
    EXPECT_EQ(IStorage_Commit(root.p, 0), 0);
    return zt::readFile(path);
}

// Sector n starts at (n + 1) * 512 because the header takes the first 512 bytes: the FAT, sector
// 0, is at 512 and the mini FAT, sector 2, at 1536.
constexpr size_t kFat = 512, kDir = 1024, kMiniFat = 1536;
// Directory entries are 128 bytes long, so entry 2 begins at 1024 + 256 = 1280.
size_t entry(int i) {
    return kDir + 128 * size_t(i);
}

// Opens the file and, when it opens, reads everything in it.
int32_t openAndReadAll(const std::string& path) {
    Stg root;
    int32_t r = openDoc(path, kOpen, root);
    // The open's answer is the only failure reported; what the reads return is dropped. A damage
    // case therefore passes only when opening itself refuses the file.
    if (r != 0) return r;
    std::function<void(HostStorage*)> readAll = [&](HostStorage* stg) {
        for (const auto& [name, size] : listTree(stg)) {
            if (size < 0 || name.find('/') != std::string::npos) continue;
            std::vector<uint8_t> bytes;
            getStream(stg, name, bytes);
        }
    };
    readAll(root.p);
    return 0;
}

TEST(DamagedStore, ReferenceOpens) {
    zt::TempDir dir;
    auto ref = reference(dir);
    // The header and sectors 0 to 13 make 15 blocks. This guards the layout which the offsets in
    // the other tests are built on.
    ASSERT_EQ(ref.size(), 512u * 15);
    EXPECT_EQ(openAndReadAll(dir.file("REF.DFL")), 0);
}

TEST(DamagedStore, EachDamageIsRefused) {
    zt::TempDir dir;
    const auto ref = reference(dir);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    auto set32 = [](size_t at, uint32_t v) {
        // Captures by value, because the function returned here is called after at and v are gone.
        return [=](std::vector<uint8_t>& b) { put32(&b[at], v); };
    };
    auto cut = [](size_t n) { return [=](std::vector<uint8_t>& b) { b.resize(n); }; };
    // FAT entry n lies at kFat + 4 * n. Sector 6 is the third of the ten in the chain of "big", so
    // writing 4 there leads back to its start, 1 leads into the directory, and 0xFFFFFFFE ends the
    // chain after 3 sectors where 5000 bytes need 10. Within a directory entry, 0x40 is the name
    // length, 0x42 the type, 0x44 and 0x48 the siblings, 0x4C the child, 0x74 the first sector and
    // 0x78 the size.
    const std::vector<Case> cases = {
        {"empty file", cut(0)},
        {"half a header", cut(100)},
        {"header only", cut(512)},
        {"no directory", cut(1024)},
        {"directory cut short", cut(1100)},
        {"last data sector missing", [](auto& b) { b.resize(b.size() - 512); }},
        {"last data sector cut", [](auto& b) { b.resize(b.size() - 200); }},
        {"signature", [](auto& b) { b[3] ^= 0xFF; }},
        {"4096-byte sectors", [](auto& b) { put16(&b[0x1E], 12); }},
        {"mini cut-off", set32(0x38, 1000)},
        {"FAT sector count overflows", set32(0x2C, 0xFFFFFFFF)},
        {"FAT sector outside the file", set32(0x4C, 0x7FFFFFFF)},
        {"FAT sector given twice",
         [](auto& b) {
             // Claims two FAT sectors and names sector 0 in the second header slot too; the first
             // slot, at 0x4C, already names it.
             put32(&b[0x2C], 2);
             put32(&b[0x50], 0);
         }},
        {"DIFAT chain loops",
         [](auto& b) {
             // 200 FAT sectors are more than the 109 header slots can name, so the reader has to
             // follow the DIFAT chain, which is made to start at sector 1, the directory.
             put32(&b[0x2C], 200);
             put32(&b[0x44], 1);
             put32(&b[0x48], 1);
         }},
        {"directory outside the file", set32(0x30, 5000)},
        {"directory chain loops", set32(kFat + 4 * 1, 1)},
        {"data chain loops", set32(kFat + 4 * 6, 4)},
        {"data chain runs into the directory", set32(kFat + 4 * 6, 1)},
        {"data chain ends early", set32(kFat + 4 * 6, 0xFFFFFFFE)},
        {"data chain leaves the file", set32(kFat + 4 * 6, 0x00FFFFFF)},
        {"mini chain loops", set32(kMiniFat, 0)},
        {"mini sector past the mini stream", set32(entry(2) + 0x74, 500)},
        {"child outside the directory", set32(entry(1) + 0x4C, 1000000)},
        {"entry is its own sibling", set32(entry(2) + 0x44, 2)},
        {"entry points back at the root", set32(entry(3) + 0x48, 0)},
        {"stream size far past the file", set32(entry(3) + 0x78, 0xFFFFFFF0)},
        {"mini stream size far past the file", set32(entry(0) + 0x78, 0x7FFFFFFF)},
        {"name length too long", [](auto& b) { put16(&b[entry(2) + 0x40], 200); }},
        {"name length odd", [](auto& b) { put16(&b[entry(2) + 0x40], 7); }},
        {"second root", [](auto& b) { b[entry(1) + 0x42] = 5; }},
        {"unknown entry type", [](auto& b) { b[entry(2) + 0x42] = 9; }},
        {"entry 0 not the root", [](auto& b) { b[entry(0) + 0x42] = 1; }},
        {"duplicate names",
         [](auto& b) {
             // Renames the storage S so that it differs from its sibling "small" only in case. The
             // length counts bytes with the closing null: (5 + 1) * 2 = 12.
             const char16_t* name = u"SMALL";
             for (int i = 0; i < 5; ++i) put16(&b[entry(1) + 2 * size_t(i)], name[i]);
             put16(&b[entry(1) + 0x40], 12);
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so that a refusal can come only from its own damage.
        auto bytes = ref;
        c.damage(bytes);
        std::string path = dir.file("BAD.DFL");
        zt::writeFile(path, bytes);
        EXPECT_NE(openAndReadAll(path), 0) << c.what;
    }
}

TEST(DamagedStore, RandomDamageNeverCrashes) {
    zt::TempDir dir;
    const auto ref = reference(dir);
    // A fixed seed gives the same edits on each run, so a failing round can be repeated.
    std::mt19937 rng(20261222);
    // Values near the edges of this file: its sectors end at 13, so 14 is the first one outside; a
    // FAT sector has 128 entries, 0 to 127; and the highest values include the format's markers
    // for free, FAT and DIFAT sectors and the end of a chain.
    const uint32_t specials[] = {0,          1,          2,          3,          4,
                                 13,         14,         127,        128,        0x7FFFFFFF,
                                 0xFFFFFFFA, 0xFFFFFFFC, 0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF};
    std::string path = dir.file("FUZZ.DFL");
    int opened = 0;
    for (int round = 0; round < 1500; ++round) {
        auto bytes = ref;
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Picks one of the 512 aligned words in the first 2048 bytes, where the structures
            // lie; damage to stream data would not test the reader's checks.
            size_t at = (rng() % (2048 / 4)) * 4;  // header, FAT, directory, mini FAT
            uint32_t v = rng() % 2 ? specials[rng() % std::size(specials)] : uint32_t(rng());
            put32(&bytes[at], v);
        }
        // Cutting comes after the edits, which need the full length: an offset up to 2044 could
        // lie outside a shortened buffer. The new length may be 0.
        if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
        zt::writeFile(path, bytes);
        // Either answer is accepted; a round fails only by crashing or never ending.
        opened += openAndReadAll(path) == 0;
    }
    EXPECT_GT(opened, 0);  // harmless edits (unused bytes) still open
}

}  // namespace
