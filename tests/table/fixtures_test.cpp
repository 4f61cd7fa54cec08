// Tables written by other software read back with the values their JSON files give.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "table_image.h"

namespace {

using nlohmann::json;

// Text as the driver hands it out: Windows code page 1252 (OEM tables are converted).
std::string cp1252(const std::string& utf8) {
    iconv_t cd = iconv_open("CP1252", "UTF-8");
    // A character takes one byte in 1252 and at least one in UTF-8, so this buffer is large enough
    // for the result.
    std::string out(utf8.size() * 2 + 1, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // iconv lowers outLeft by the bytes it wrote. For a two-byte "é" the buffer has 5 bytes, 4 are
    // left, and the text is cut to 1.
    out.resize(out.size() - outLeft);
    return out;
}

// Turns a day number into the form the JSON files use: 2451545 gives "2000-01-01".
std::string dateText(uint32_t julian) {
    int32_t y = 0, m = 0, d = 0;
    zrtDateToYMD(julian, &y, &m, &d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

DBFVALUE value(AREA* lpa, uint32_t index) {
    DBFVALUE v{};
    // A failed read is recorded but does not stop the test; the caller then gets the zeroed value.
    EXPECT_EQ(zt::call<DBFM_FIELDVALUE>(lpa, SLOT_GETVALUE, index, &v), 0);
    return v;
}

bool blankField(AREA* lpa, uint32_t index) {
    // Looks at the raw bytes of the current record, because a blank number and a stored zero
    // cannot be told apart by the number alone.
    const uint8_t* p = zt::dbf(lpa)->lpRecordBuf + zt::dbf(lpa)->lpulFieldOffset[index];
    for (uint32_t i = 0; i < lpa->lpFields[index].uiLen; ++i)
        if (p[i] != ' ') return false;
    return true;
}

// Opens a copy of the fixture read-only and checks first the header, then the fields, then each
// row against the JSON. The ASSERT checks guard what later lines rely on: an open area, equal
// field counts, a reached record.
void checkFixture(const std::string& name) {
    SCOPED_TRACE(name);
    std::ifstream in(zt::fixture(name + ".json"));
    json expected = json::parse(in);
    zt::TempDir dir;
    for (const char* ext : {".DBF", ".DBT"}) {
        std::string from = zt::fixture(name + ext);
        // A table without memo fields has no .DBT, so a missing file is skipped here.
        if (std::filesystem::exists(from)) std::filesystem::copy_file(from, dir.file(name + ext));
    }
    std::string path = dir.file(name + ".DBF");
    std::vector<uint8_t> before = zt::readFile(path);
    AREA* lpa = zt::openTable(path, false, true);
    ASSERT_NE(lpa, nullptr) << zrtLastErrorText(nullptr);
    DBFAREA* a = zt::dbf(lpa);

    const json& info = expected["info"];
    EXPECT_EQ(a->dbHeader[0], info["version"].get<uint32_t>());
    EXPECT_EQ(a->ulRecCount, info["records"].get<uint32_t>());
    EXPECT_EQ(a->uiHeaderLen, info["header_length"].get<uint32_t>());
    EXPECT_EQ(a->uiRecordLen, info["record_length"].get<uint32_t>());
    EXPECT_EQ(a->dbHeader[29], info["language_byte"].get<uint32_t>());
    // A null code page in the JSON means that the driver must answer 0.
    uint32_t codePage = info["codepage"].is_null() ? 0 : info["codepage"].get<uint32_t>();
    EXPECT_EQ(timg::info(lpa, 41).ulValue, codePage);
    EXPECT_EQ(a->fAnsi, info["ansi"].get<bool>() ? 1u : 0u);
    // The answer is the reverse of the JSON flag: 0 with a memo file, 1 without.
    EXPECT_EQ(timg::info(lpa, 2).ulValue, info["memo"].get<bool>() ? 0u : 1u);
    const json& fields = info["fields"];
    ASSERT_EQ(lpa->uiFieldCount, fields.size());
    for (uint32_t i = 0; i < fields.size(); ++i) {
        const DBFFIELD& f = lpa->lpFields[i];
        EXPECT_EQ(zrtStrText(f.lpName), fields[i]["name"].get<std::string>());
        EXPECT_EQ(std::string(1, f.cType), fields[i]["type"].get<std::string>());
        EXPECT_EQ(f.uiLen, fields[i]["length"].get<uint32_t>());
        EXPECT_EQ(f.uiDec, fields[i]["decimals"].get<uint32_t>());
        EXPECT_EQ(a->lpulFieldOffset[i], fields[i]["offset"].get<uint32_t>());
    }

    for (const json& row : expected["rows"]) {
        uint32_t recNo = row["_recno"].get<uint32_t>();
        SCOPED_TRACE(recNo);
        ASSERT_EQ(timg::go(lpa, recNo), 0);
        // 2 is neither of the expected answers, so a call that leaves the flag unset fails the
        // comparison.
        uint32_t deleted = 2;
        zt::call<DBFM_FLAG>(lpa, SLOT_DELETED, &deleted);
        EXPECT_EQ(deleted, row["_deleted"].get<bool>() ? 1u : 0u);
        for (uint32_t i = 0; i < fields.size(); ++i) {
            std::string field = fields[i]["name"].get<std::string>();
            const json& want = row[field];
            SCOPED_TRACE(field);
            switch (lpa->lpFields[i].cType) {
                case 'C':
                case 'M':
                    EXPECT_EQ(timg::text(lpa, i), cp1252(want.get<std::string>()));
                    break;
                case 'N':
                case 'F':
                    if (want.is_null()) {
                        // The value is read for its effect on the record buffer, which blankField
                        // then looks at directly; the number itself is dropped.
                        zt::getNumber(lpa, i);
                        EXPECT_TRUE(blankField(lpa, i));
                    } else {
                        // The JSON number and the field's digits are converted to double
                        // separately, so they are compared with a small tolerance.
                        EXPECT_NEAR(zt::getNumber(lpa, i), want.get<double>(), 1e-9);
                    }
                    break;
                case 'D': {
                    DBFVALUE v = value(lpa, i);
                    EXPECT_EQ(v.uiType, uint32_t(DBF_T_DATE));
                    if (want.is_null())
                        EXPECT_EQ(v.ulValue, 0u);
                    else
                        EXPECT_EQ(dateText(uint32_t(v.ulValue)), want.get<std::string>());
                    break;
                }
                case 'L': {
                    DBFVALUE v = value(lpa, i);
                    EXPECT_EQ(v.uiType, uint32_t(DBF_T_LOGICAL));
                    // A blank or "?" logical (null) is false as a host value.
                    EXPECT_EQ(v.ulValue != 0, !want.is_null() && want.get<bool>());
                    break;
                }
                default:
                    // A field type without a check of its own fails the test instead of passing
                    // unseen.
                    ADD_FAILURE() << "unexpected type";
            }
        }
    }
    zt::closeArea(lpa);
    // Compared after the close, so that a write made while closing would show up too.
    EXPECT_EQ(zt::readFile(path), before);
}

TEST(Fixtures, TablesOfOtherWritersReadAsTheirJsonSays) {
    // A failed ASSERT leaves only checkFixture, so the remaining fixtures still run.
    for (const char* name : {"SHAPELIB", "OGR1252", "DELETED", "WIDE", "DB3MEMO"})
        checkFixture(name);
}

}  // namespace
