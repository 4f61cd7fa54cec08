// Tables of the extended layout at the driver: refused as before while other layouts are off;
// with them on, host values of the binary kinds, variable fields and the null flags.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>

#include "support/level7_table.h"
#include "support/test_host.h"
#include "table/format/coding.h"
#include "table/format/header.h"
#include "table_image.h"

namespace fmt = dbf::format;

namespace {

class OtherLayoutsSetting {
  public:
    explicit OtherLayoutsSetting(uint32_t on) : was_(zrtSettingSet(ZRT_SET_OTHERLAYOUTS, on)) {}
    ~OtherLayoutsSetting() { zrtSettingSet(ZRT_SET_OTHERLAYOUTS, was_); }

  private:
    uint32_t was_;
};

std::string copyFixture(const zt::TempDir& dir, const std::string& name) {
    for (const char* ext : {".DBF", ".FPT"})
        std::filesystem::copy_file(zt::fixture("other/" + name + ext), dir.file(name + ext));
    return dir.file(name + ".DBF");
}

DBFVALUE valueOf(AREA* lpa, uint32_t index) {
    DBFVALUE v{};
    EXPECT_EQ(zt::call<DBFM_FIELDVALUE>(lpa, SLOT_GETVALUE, index, &v), 0);
    return v;
}

TEST(OtherLayoutsOff, TheirTypeLettersAreRefusedAsBefore) {
    OtherLayoutsSetting off(0);
    for (const char* name : {"EXTENDED", "FPTMEMO"}) {
        zt::TempDir dir;
        const std::string path = copyFixture(dir, name);
        AREA* lpa = zt::newArea();
        DBFOPENINFO request{};
        request.uiDriverIndex = lpa->uiDriverIndex;
        std::snprintf(request.szFileName, sizeof request.szFileName, "%s", path.c_str());
        EXPECT_NE(zt::call<DBFM_OPEN>(lpa, SLOT_OPEN, &request), 0) << name;
        EXPECT_EQ(zrtLastError(lpa)->uiSubCode, 1120u) << name;
        EXPECT_EQ(zrtLastError(lpa)->uiGenCode, 20u) << name;
        zrtAreaRelease(lpa);
    }
}

TEST(OtherLayoutsOn, BinaryKindsGiveHostValuesAndNil) {
    OtherLayoutsSetting on(1);
    zt::TempDir dir;
    AREA* lpa = zt::openTable(copyFixture(dir, "EXTENDED"));
    ASSERT_NE(lpa, nullptr);
    EXPECT_EQ(lpa->uiFieldCount, 12u);  // _NullFlags is no field of the program's
    ASSERT_EQ(timg::go(lpa, 1), 0);
    DBFVALUE count = valueOf(lpa, 1), ratio = valueOf(lpa, 2), stamp = valueOf(lpa, 3),
             price = valueOf(lpa, 4);
    EXPECT_EQ(count.uiType, uint32_t(DBF_T_INTEGER));
    EXPECT_EQ(int32_t(count.ulValue), 42);
    EXPECT_EQ(std::bit_cast<double>(ratio.ulValue), 1.5);
    EXPECT_EQ(stamp.uiType, uint32_t(DBF_T_DATE));
    EXPECT_EQ(stamp.ulValue, zrtDateFromYMD(2024, 3, 4));
    EXPECT_EQ(std::bit_cast<double>(price.ulValue), 12.3456);
    ASSERT_EQ(timg::go(lpa, 2), 0);
    EXPECT_EQ(valueOf(lpa, 1).uiType, uint32_t(DBF_T_NIL));

    // A value makes the field not null; nil makes it null again; an integer field takes
    // whole numbers in 32 bits only.
    EXPECT_EQ(zt::putNumber(lpa, 1, 7, 10, 0), 0);
    EXPECT_EQ(int32_t(valueOf(lpa, 1).ulValue), 7);
    EXPECT_NE(zt::putNumber(lpa, 1, 7.5, 10, 1), 0);
    EXPECT_NE(zt::putNumber(lpa, 1, 3e9, 10, 0), 0);
    EXPECT_EQ(int32_t(valueOf(lpa, 1).ulValue), 7);
    DBFVALUE nil{};
    EXPECT_EQ(zt::call<DBFM_FIELDVALUE>(lpa, SLOT_PUTVALUE, 1u, &nil), 0);
    EXPECT_EQ(valueOf(lpa, 1).uiType, uint32_t(DBF_T_NIL));
    zt::closeArea(lpa);
}

// A hand-made table of version 0x32: a varchar and a varbinary, nullable, their shorter-value
// bits before their null bits in the null flags.
std::string variableTable(const zt::TempDir& dir) {
    fmt::TableLayout layout;
    layout.version = 0x32;
    layout.fields = {{"NAME", 'V', 6, 0, 1, fmt::kFieldFlagNullable},
                     {"CODE", 'Q', 4, 0, 7, fmt::kFieldFlagNullable | fmt::kFieldFlagBinary},
                     {"_NullFlags", '0', 1, 0, 11, fmt::kFieldFlagSystem}};
    layout.records = 2;
    layout.headerLength = 32 + 3 * 32 + 1 + fmt::kBacklinkSize;
    layout.recordLength = 12;
    std::vector<uint8_t> bytes(layout.headerLength, 0);
    fmt::writeHeader(layout, bytes.data());
    for (size_t i = 0; i < 3; ++i)
        fmt::writeDescriptor(layout.fields[i], bytes.data() + 32 + 32 * i,
                             fmt::TableFamily::kExtended);
    bytes[32 + 3 * 32] = fmt::kTerminator;
    // "ab" (shorter: bit 0), CODE null (bit 3); then "abcdef" in full, CODE 01 02 (bit 2).
    const char records[] = " ab\0\0\0\x02\0\0\0\0\x09 abcdef\x01\x02\0\x02\x04";
    bytes.insert(bytes.end(), records, records + 24);
    bytes.push_back(fmt::kEndOfFile);
    const std::string path = dir.file("VAR.DBF");
    zt::writeFile(path, bytes);
    return path;
}

TEST(OtherLayoutsOn, VariableFieldsKeepTheirLengthInTheNullFlags) {
    OtherLayoutsSetting on(1);
    zt::TempDir dir;
    AREA* lpa = zt::openTable(variableTable(dir));
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(timg::go(lpa, 1), 0);
    EXPECT_EQ(zt::getString(lpa, 0), "ab");
    EXPECT_EQ(valueOf(lpa, 1).uiType, uint32_t(DBF_T_NIL));
    ASSERT_EQ(timg::go(lpa, 2), 0);
    EXPECT_EQ(zt::getString(lpa, 0), "abcdef");
    EXPECT_EQ(zt::getString(lpa, 1), std::string("\x01\x02", 2));
    EXPECT_EQ(zt::putString(lpa, 0, "xyz"), 0);
    EXPECT_NE(zt::putString(lpa, 0, "seven!!"), 0);  // longer than the field
    ASSERT_EQ(timg::go(lpa, 1), 0);
    ASSERT_EQ(timg::go(lpa, 2), 0);
    EXPECT_EQ(zt::getString(lpa, 0), "xyz");
    zt::closeArea(lpa);
    const std::vector<uint8_t> file = zt::readFile(dir.file("VAR.DBF"));
    const uint8_t* second = file.data() + 32 + 3 * 32 + 1 + fmt::kBacklinkSize + 12;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 1), 6),
              std::string("xyz\0\0\x03", 6));
    EXPECT_EQ(second[11], 0x05);  // shorter, and CODE's bit 2 as it was
}

// An OEM table's text is shown to the host as ANSI; the bytes of its binary fields and the
// length byte of a shorter variable field are no text and come back as they were stored.
TEST(OtherLayoutsOn, OemConversionLeavesBinaryBytesAlone) {
    OtherLayoutsSetting on(1);
    const uint32_t conversion = zrtSettingSet(ZRT_SET_ANSICONV, 1);
    zt::TempDir dir;
    const std::string path = variableTable(dir);
    std::vector<uint8_t> bytes = zt::readFile(path);
    bytes[fmt::kHdrLanguage] = 0x01;  // code page 437
    zt::writeFile(path, bytes);
    const std::string binary("\x80\x9a\xe1\xff", 4);
    AREA* lpa = zt::openTable(path);
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(timg::go(lpa, 2), 0);
    EXPECT_EQ(zt::putString(lpa, 1, binary), 0);
    ASSERT_EQ(timg::go(lpa, 1), 0);
    ASSERT_EQ(timg::go(lpa, 2), 0);
    EXPECT_EQ(zt::getString(lpa, 1), binary);
    EXPECT_EQ(zt::getString(lpa, 0), "abcdef");
    zt::closeArea(lpa);
    zrtSettingSet(ZRT_SET_ANSICONV, conversion);
    const std::vector<uint8_t> file = zt::readFile(path);
    const uint8_t* second = file.data() + 32 + 3 * 32 + 1 + fmt::kBacklinkSize + 12;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 7), 4), binary);
}

TEST(OtherLayoutsOn, Level4TablesWithoutMemoReadAsTheStandardOnes) {
    OtherLayoutsSetting on(1);
    for (uint8_t version : {uint8_t(0x43), uint8_t(0x63)}) {
        zt::TempDir dir;
        timg::Image t;
        t.version = version;
        t.columns = {{"NAME", 'C', 4}, {"QTY", 'N', 3}};
        t.records = {t.record({"ab", " 12"})};
        t.write(dir.file("L4.DBF"));
        AREA* lpa = zt::openTable(dir.file("L4.DBF"));
        ASSERT_NE(lpa, nullptr) << int(version);
        ASSERT_EQ(timg::go(lpa, 1), 0);
        EXPECT_EQ(timg::text(lpa, 0), "ab");
        EXPECT_DOUBLE_EQ(zt::getNumber(lpa, 1), 12.0);
        zt::closeArea(lpa);
    }
}

// Level 7's forms have no writer: even a work area that a host made writable behind the
// driver's back gets a refusal for them, and the record keeps its bytes.
TEST(OtherLayoutsOn, Level7KindsAreNeverWritten) {
    OtherLayoutsSetting on(1);
    zt::TempDir dir;
    zt::writeLevel7Table(dir.file("l7"), false);
    AREA* lpa = zt::openTable(dir.file("l7.dbf"), false, true);
    ASSERT_NE(lpa, nullptr);
    ASSERT_EQ(timg::go(lpa, 1), 0);
    EXPECT_EQ(zt::getString(lpa, 0), "alpha     ");  // the record is in the buffer
    zt::dbf(lpa)->fReadOnly = 0;
    const std::vector<uint8_t> before(zt::dbf(lpa)->lpRecordBuf,
                                      zt::dbf(lpa)->lpRecordBuf + zt::dbf(lpa)->uiRecordLen);
    for (uint32_t field : {4u, 5u, 6u, 7u}) {  // CNT I, ID +, STAMP @, AMOUNT O
        DBFVALUE v{};
        zrtValueNumber(&v, 3.0, 10, 0);
        EXPECT_NE(zt::call<DBFM_FIELDVALUE>(lpa, SLOT_PUTVALUE, field, &v), 0) << field;
        EXPECT_EQ(zrtLastError(lpa)->uiSubCode, 1125u) << field;
    }
    EXPECT_EQ(std::vector<uint8_t>(zt::dbf(lpa)->lpRecordBuf,
                                   zt::dbf(lpa)->lpRecordBuf + zt::dbf(lpa)->uiRecordLen),
              before);
    zt::dbf(lpa)->fReadOnly = 1;
    zt::closeArea(lpa);
}

}  // namespace
