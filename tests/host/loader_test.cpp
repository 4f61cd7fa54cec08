// Loading drivers through the host: refusals with a readable message, the merged table, and
// work areas with registrations of their own.
#include <gtest/gtest.h>

#include <string>

#include "support/test_host.h"

namespace {

std::string loadFailure(const std::string& path) {
    char message[512] = "unchanged";
    EXPECT_EQ(zrtLoadDriver(path.c_str(), message, sizeof(message)), -1) << path;
    return message;
}

TEST(Loader, RefusesWhatIsNoDriverWithAReadableMessage) {
    zt::TempDir dir;
    std::string missing = dir.file("NOSUCH.RDD");
    std::string text = loadFailure(missing);
    EXPECT_NE(text.find("not found"), std::string::npos) << text;
    EXPECT_NE(text.find(missing), std::string::npos) << text;

    // A shared library that has no start-up entry.
    text = loadFailure(zt::buildPath("libzephrt.so"));
    EXPECT_NE(text.find("not a driver"), std::string::npos) << text;
    EXPECT_NE(text.find("RDDINIT"), std::string::npos) << text;

    // A file that is no library at all.
    std::string junk = dir.file("JUNK.RDD");
    zt::writeFile(junk, {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    text = loadFailure(junk);
    EXPECT_NE(text.find("cannot be loaded"), std::string::npos) << text;
}

TEST(Loader, MergesTheDriverOverTheGenericLayer) {
    const DBFMETHOD* merged = zrtDriverMethods(zt::driverIndex());
    const DBFMETHOD* parent = zrtParentMethods();
    ASSERT_NE(merged, nullptr);
    EXPECT_NE(merged[SLOT_OPEN], parent[SLOT_OPEN]);    // the driver's own open
    EXPECT_EQ(merged[SLOT_ERROR], parent[SLOT_ERROR]);  // the inherited error method
    for (uint32_t i = 0; i < DBF_METHOD_COUNT; ++i) EXPECT_NE(merged[i], nullptr) << i;
    EXPECT_EQ(zrtDriverMethods(DBF_MAX_DRIVERS - 1), nullptr);
}

TEST(Loader, WorkAreasCarryTheMergedTableAndAnIndexOfTheirOwn) {
    AREA* a = zt::newArea();
    AREA* b = zt::newArea();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const DBFMETHOD* merged = zrtDriverMethods(zt::driverIndex());
    for (uint32_t i = 0; i < DBF_METHOD_COUNT; ++i) {
        EXPECT_EQ(reinterpret_cast<WORKAREA*>(a)->lpMethods[i], merged[i]) << i;
    }
    EXPECT_NE(a->uiDriverIndex, zt::driverIndex());
    EXPECT_NE(a->uiDriverIndex, b->uiDriverIndex);
    EXPECT_EQ(zt::dbf(a)->uiRecordLen, 1u);  // the driver's New ran
    char name[8] = {};
    EXPECT_EQ(zt::call<DBFM_SYSNAME>(a, SLOT_SYSNAME, name), 0);
    EXPECT_STREQ(name, "DBF");
    EXPECT_EQ(zrtAreaRelease(a), 0);
    EXPECT_EQ(zrtAreaRelease(b), 0);
    EXPECT_EQ(zrtAreaRelease(nullptr), -1);
}

TEST(Loader, UnloadWaitsForTheLastWorkArea) {
    char message[512];
    int32_t second = zrtLoadDriver(ZEPHDBF_DRIVER_PATH, message, sizeof(message));
    ASSERT_GT(second, 0) << message;
    EXPECT_NE(static_cast<uint32_t>(second), zt::driverIndex());
    AREA* a = zrtAreaNew(static_cast<uint32_t>(second));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(zrtUnloadDriver(static_cast<uint32_t>(second)), 0);
    EXPECT_EQ(zrtAreaNew(static_cast<uint32_t>(second)), nullptr);  // no new areas after unload
    EXPECT_EQ(zrtUnloadDriver(static_cast<uint32_t>(second)), -1);

    // The area still works: its methods stay loaded until it is given back.
    zt::TempDir dir;
    char name[8] = {};
    EXPECT_EQ(zt::call<DBFM_SYSNAME>(a, SLOT_SYSNAME, name), 0);
    EXPECT_EQ(zrtAreaRelease(a), 0);
    EXPECT_EQ(zrtDriverMethods(static_cast<uint32_t>(second)), nullptr);
}

}  // namespace
