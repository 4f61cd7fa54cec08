// The host's typed byte blob: reference counts and its life in a sub-storage.
#include <gtest/gtest.h>

#include "../storage/storage_test_util.h"
#include "host/runtime.h"
#include "support/test_host.h"

using namespace st;

namespace {

TEST(HostObject, BlobSavesIntoASubStorageAndComesBack) {
    zt::TempDir dir;
    Stg root;
    ASSERT_EQ(createDoc(dir.file("B.DFL"), STGM_TRANSACTED | STGM_CREATE | STGM_READWRITE, root),
              0);
    // 7000 bytes exceed the 4096-byte limit below which compound files keep streams in the mini
    // stream, so the contents take ordinary sectors.
    auto bytes = pattern(7000, 4);
    HostObject* blob = zrtBlobNew("Package", bytes.data(), bytes.size());
    ASSERT_NE(blob, nullptr);
    // A new blob has one reference. Holding it makes two, the next release leaves one, and the
    // release after the save drops the last.
    zrtObjectHold(blob);
    zrtObjectRelease(blob);  // still alive: one reference left
    HostString* name = zrtStrFromText("PHOTO1");
    // Success is nonzero here, the reverse of createDoc and openDoc, which return 0.
    ASSERT_NE(zrtObjectSave(root.p, name, blob), 0);
    zrtObjectRelease(blob);

    // The caller owns the returned text and releases it, as it does the loaded object.
    HostString* kind = zrtStorageTypeText(root.p, name);
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(zrtStrText(kind), "Package");
    HostObject* back = zrtObjectLoad(root.p, name, kind);
    ASSERT_NE(back, nullptr);
    size_t n = 0;
    const uint8_t* b = zrtBlobBytes(back, &n);
    // The bytes belong to the loaded object, so they are copied and compared before its release.
    EXPECT_EQ(std::vector<uint8_t>(b, b + n), bytes);
    EXPECT_STREQ(zrtObjectTypeText(back), "Package");
    zrtObjectRelease(back);
    zrtStrRelease(kind);

    // Nothing was saved under this name: both calls answer null.
    HostString* missing = zrtStrFromText("PHOTO2");
    EXPECT_EQ(zrtStorageTypeText(root.p, missing), nullptr);
    EXPECT_EQ(zrtObjectLoad(root.p, missing, nullptr), nullptr);
    zrtStrRelease(missing);
    zrtStrRelease(name);
}

TEST(HostObject, ASaveThatFailsLeavesNothingBehind) {
    zt::TempDir dir;
    std::string path = dir.file("B.DFL");
    {
        Stg root;
        ASSERT_EQ(createDoc(path, STGM_TRANSACTED | STGM_CREATE | STGM_READWRITE, root), 0);
    }
    Stg readOnly;
    // Without a write flag the storage is opened for reading only, so the save has to fail.
    ASSERT_EQ(openDoc(path, STGM_TRANSACTED | STGM_SHARE_DENY_NONE, readOnly), 0);
    HostObject* blob = zrtBlobNew("T", "x", 1);
    HostString* name = zrtStrFromText("PHOTO1");
    EXPECT_EQ(zrtObjectSave(readOnly.p, name, blob), 0);
    EXPECT_TRUE(listTree(readOnly.p).empty());
    // A name that no storage may carry.
    HostString* bad = zrtStrFromText("A/B");
    Stg root;
    readOnly.~Stg();
    readOnly.p = nullptr;
    ASSERT_EQ(openDoc(path, STGM_TRANSACTED | STGM_READWRITE, root), 0);
    EXPECT_EQ(zrtObjectSave(root.p, bad, blob), 0);
    // The name is valid and the storage writable, so the null object alone makes this save fail.
    // The empty listing below shows that no half-made sub-storage remains from either attempt.
    EXPECT_EQ(zrtObjectSave(root.p, name, nullptr), 0);
    EXPECT_TRUE(listTree(root.p).empty());
    zrtStrRelease(bad);
    zrtStrRelease(name);
    zrtObjectRelease(blob);
}

TEST(HostObject, SupportFollowsTheSetting) {
    EXPECT_NE(zrtObjectSupport(437, 439), 0);
    // This pair is refused even while the setting is on, so the answer depends on the arguments as
    // well.
    EXPECT_EQ(zrtObjectSupport(1, 2), 0);
    // The former value is kept and restored, since the setting would otherwise carry over into
    // later tests.
    uint32_t before = zrtSettingSet(ZRT_SET_OBJECTS, 0);
    EXPECT_EQ(zrtObjectSupport(437, 439), 0);
    zrtSettingSet(ZRT_SET_OBJECTS, before);
}

}  // namespace
