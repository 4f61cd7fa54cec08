// The field list: defined through the driver's set-field-extent and add-field, read back by
// field-name, field information and name look-ups; a close leaves it empty for a reopen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "generic_tables.h"

namespace {

using zt::call;

// Defines fields on a fresh area through the driver, then reads them back through both the
// driver's methods and the generic ones beneath it. The extent has to be set before the first add.
// Two numberings are in play: the field-name method counts from 1, while field information and the
// name look-up count from 0. The later tests go through real files, to see a bad definition
// refused and a closed area filled again from disk.
int32_t addField(AREA* lpa, const char* name, char type, uint32_t code, uint32_t len) {
    DBFFIELD field{};
    field.lpName = zrtStrFromText(name);
    field.cType = type;
    field.uiTypeCode = code;
    field.uiLen = len;
    const int32_t rc = call<DBFM_FIELD>(lpa, SLOT_ADDFIELD, &field);
    zrtStrRelease(field.lpName);
    return rc;
}

std::string descriptorName(AREA* lpa, uint32_t field, int32_t* rc) {
    uint8_t descriptor[32];
    // The 0xAA fill makes untouched bytes visible: a byte the driver skips still reads 0xAA,
    // neither zero nor a letter.
    std::memset(descriptor, 0xAA, sizeof descriptor);
    *rc = call<DBFM_FIELDNAME>(lpa, SLOT_FIELDNAME, field, descriptor);
    // On failure the buffer is not looked at, so callers judge a bad field number by rc alone.
    if (*rc != 0) return {};
    for (int i = 0; i <= 10; ++i) {
        if (descriptor[i] == 0) {
            // After the first zero the rest of the eleven name bytes must be zero too; "NAME" has
            // letters in 0 to 3 and zeros in 4 to 10.
            for (int j = i; j <= 10; ++j) EXPECT_EQ(descriptor[j], 0) << "byte " << j;
            break;
        }
    }
    EXPECT_EQ(descriptor[11], 0xAA);  // nothing beyond the name bytes is touched
    return std::string(reinterpret_cast<char*>(descriptor), strnlen((char*)descriptor, 11));
}

TEST(FieldList, DefinedReadBackAndBounded) {
    AREA* lpa = zt::newArea();
    gt::HandlerProbe probe;
    zrtSetErrorHandler(lpa, &gt::HandlerProbe::handle, &probe);
    ASSERT_EQ(call<DBFM_ULONG>(lpa, SLOT_SETFIELDEXTENT, 3u), 0);
    ASSERT_EQ(addField(lpa, "name", 'C', DBF_T_STRING, 20), 0);
    ASSERT_EQ(addField(lpa, "averyLongFieldName", 'N', DBF_T_NUMBER, 8), 0);
    ASSERT_EQ(addField(lpa, "Born", 'D', DBF_T_DATE, 8), 0);
    // Beyond the extent, the generic list refuses on its own as well.
    DBFFIELD extra{zrtStrFromText("EXTRA"), 'L', DBF_T_LOGICAL, 1, 0};
    // Takes the generic method directly, past the driver's own add, so the refusal seen here is
    // the generic list's.
    EXPECT_NE(reinterpret_cast<DBFM_FIELD>(zrtParentMethod(SLOT_ADDFIELD))(lpa, &extra), 0);
    zrtStrRelease(extra.lpName);
    EXPECT_EQ(probe.last.uiSubCode, uint32_t(ZRT_SUB_FIELDLIST));
    EXPECT_EQ(lpa->uiFieldCount, 3u);

    int32_t rc = 0;
    EXPECT_EQ(descriptorName(lpa, 1, &rc), "NAME");
    EXPECT_EQ(rc, 0);
    // Upper-cased and cut to ten characters, which leaves byte 10 for the closing zero.
    EXPECT_EQ(descriptorName(lpa, 2, &rc), "AVERYLONGF");
    EXPECT_EQ(descriptorName(lpa, 3, &rc), "BORN");
    // Field numbers run from 1 to 3 here, so 0 and 4 are the nearest ones outside on either side.
    for (uint32_t bad : {0u, 4u}) {
        descriptorName(lpa, bad, &rc);
        EXPECT_EQ(rc, -1) << "field " << bad;
    }

    EXPECT_EQ(zrtFieldIndex(lpa, "NAME"), 0);
    EXPECT_EQ(zrtFieldIndex(lpa, "born"), 2);
    // Case is ignored but the length is not: one letter short or one too many finds nothing.
    EXPECT_EQ(zrtFieldIndex(lpa, "bor"), -1);
    EXPECT_EQ(zrtFieldIndex(lpa, "borne"), -1);

    DBFVALUE v{};
    auto parentInfo = reinterpret_cast<DBFM_FIELDINFO>(zrtParentMethod(SLOT_FIELDINFO));
    ASSERT_EQ(parentInfo(lpa, 1, ZRT_FIELDINFO_LEN, &v), 0);
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_INTEGER));
    EXPECT_EQ(v.ulValue, 8u);
    ASSERT_EQ(parentInfo(lpa, 2, ZRT_FIELDINFO_TYPE, &v), 0);
    EXPECT_STREQ(zrtStrText(reinterpret_cast<HostString*>(v.ulValue)), "D");
    // The name and type answers are strings, so v is cleared before it is used again.
    zrtValueClear(&v);
    ASSERT_EQ(parentInfo(lpa, 0, ZRT_FIELDINFO_NAME, &v), 0);
    // The generic list still has the name as it was given, although addField released its own
    // string; only the driver's descriptor is upper-cased.
    EXPECT_STREQ(zrtStrText(reinterpret_cast<HostString*>(v.ulValue)), "name");
    zrtValueClear(&v);
    // Index 3 is the first one past the end when counting from 0.
    EXPECT_NE(parentInfo(lpa, 3, ZRT_FIELDINFO_LEN, &v), 0);
    EXPECT_NE(parentInfo(lpa, 0, 99, &v), 0);
    zt::closeArea(lpa);
}

TEST(FieldList, AnEmptyNameStopsACreate) {
    zt::TempDir dir;
    AREA* lpa = zt::createTable(dir.file("bad.dbf"), {{"A", 'C', 5}, {"", 'C', 5}});
    EXPECT_EQ(lpa, nullptr);
    // The refused create leaves no bytes under the file's name either.
    EXPECT_TRUE(zt::readFile(dir.file("bad.dbf")).empty());
}

TEST(FieldList, CloseEmptiesTheListForAReopen) {
    zt::TempDir dir;
    AREA* lpa = zt::createTable(dir.file("t.dbf"), {{"A", 'C', 5}, {"B", 'N', 4}});
    ASSERT_NE(lpa, nullptr);
    zt::closeArea(lpa);

    lpa = zt::openTable(dir.file("t.dbf"));
    ASSERT_NE(lpa, nullptr);
    EXPECT_EQ(lpa->uiFieldCount, 2u);
    // Closes through the slot instead of zt::closeArea, because the same area is inspected and
    // opened again below.
    ASSERT_EQ(call<DBFM_AREA>(lpa, SLOT_CLOSE), 0);
    EXPECT_EQ(lpa->lpFields, nullptr);
    EXPECT_EQ(lpa->uiFieldCount, 0u);

    DBFOPENINFO info{};
    info.uiDriverIndex = lpa->uiDriverIndex;
    std::snprintf(info.szFileName, sizeof info.szFileName, "%s", dir.file("t.dbf").c_str());
    ASSERT_EQ(call<DBFM_OPEN>(lpa, SLOT_OPEN, &info), 0);
    EXPECT_EQ(lpa->uiFieldCount, 2u);
    // The reopened list is numbered from 0 again, so B, the second field, is at 1.
    EXPECT_EQ(zrtFieldIndex(lpa, "b"), 1);
    zt::closeArea(lpa);
}

}  // namespace
