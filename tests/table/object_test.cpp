// Tables with object fields: the table flag, the object store beside the table, and the kind
// of object a field holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "table_image.h"

namespace {

// Follows one object field from creation through storing to reopening. The first record stays
// blank and must answer code 102 with a null string, while the second gets a blob whose class name
// must come back, first from the open area and then from the files alone.
TEST(Objects, CreateFlagsTheTableAndAnswersTheKindOfObject) {
    zt::TempDir dir;
    std::string path = dir.file("PICS.DBF");
    AREA* lpa = zt::createTable(path, {{"NAME", 'C', 5}, {"PHOTO", 'O'}});
    ASSERT_NE(lpa, nullptr) << zrtLastErrorText(nullptr);
    EXPECT_EQ(zt::dbf(lpa)->dbHeader[28], 0x80);
    EXPECT_EQ(zt::dbf(lpa)->fObjectFields, 1u);
    // NAME takes bytes 1 to 5 after the deletion flag, so PHOTO starts at 6.
    EXPECT_EQ(zt::dbf(lpa)->lpulFieldOffset[1], 6u);

    ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, 0), 0);
    DBFVALUE kind{};
    ASSERT_EQ(zt::call<DBFM_FIELDINFO>(lpa, SLOT_FIELDINFO, 1u, 102u, &kind), 0);
    EXPECT_EQ(kind.uiType, uint32_t(DBF_T_STRING));
    EXPECT_EQ(kind.ulValue, 0u);  // a blank field holds no object

    ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, 0), 0);
    DBFVALUE blob{};
    HostObject* picture = zrtBlobNew("Picture.Bitmap", "\x01\x02\x03", 3);
    zrtValueObject(&blob, picture);
    // The value keeps the object alive from here on, so the local reference can go before the put.
    // Clearing the value afterwards drops the other one.
    zrtObjectRelease(picture);
    ASSERT_EQ(zt::call<DBFM_FIELDVALUE>(lpa, SLOT_PUTVALUE, 1u, &blob), 0);
    zrtValueClear(&blob);
    // Starts from an empty value, so an answer left from the blank record cannot be mistaken for
    // the new one.
    kind = DBFVALUE{};
    ASSERT_EQ(zt::call<DBFM_FIELDINFO>(lpa, SLOT_FIELDINFO, 1u, 102u, &kind), 0);
    EXPECT_EQ(timg::takeText(kind), "Picture.Bitmap");
    zt::closeArea(lpa);

    EXPECT_EQ(zt::readFile(path)[28], 0x80);
    EXPECT_TRUE(std::filesystem::exists(dir.file("PICS.DFL")));
    lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(timg::go(lpa, 2), 0);
    kind = DBFVALUE{};
    ASSERT_EQ(zt::call<DBFM_FIELDINFO>(lpa, SLOT_FIELDINFO, 1u, 102u, &kind), 0);
    EXPECT_EQ(timg::takeText(kind), "Picture.Bitmap");
    zt::closeArea(lpa);
}

}  // namespace
