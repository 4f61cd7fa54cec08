// Values through zdbf: the bytes of fields that a command does not mean to change stay as
// they are, numbers go to the digits as typed, blank logicals stay blank.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "zdbf_fixture.h"

namespace {

class Values : public zt::ZdbfFolder {
  protected:
    // The records of a table file, deletion flag first.
    std::vector<std::string> records(const std::string& name) {
        std::vector<uint8_t> b = bytes(name);
        const uint32_t count = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
        const uint32_t header = b[8] | b[9] << 8, length = b[10] | b[11] << 8;
        std::vector<std::string> out;
        for (uint32_t i = 0; i < count; ++i)
            out.emplace_back(b.begin() + header + i * length,
                             b.begin() + header + (i + 1) * length);
        return out;
    }
};

// The fixture holds blank numbers and "?" logicals; its memo field makes the sort copy field
// by field, which went through values and wrote 0.00, 0 and F.
TEST_F(Values, SortKeepsBlankNumbersAndUnknownLogicals) {
    for (const char* ext : {".DBF", ".DBT"})
        std::filesystem::copy_file(std::string(ZEPHDBF_FIXTURES_DIR) + "/DB3MEMO" + ext,
                                   dir.file(std::string("DB3MEMO") + ext));
    ok("sort DB3MEMO.DBF S.DBF --key NAME");
    std::vector<std::string> source = records("DB3MEMO.DBF"), sorted = records("S.DBF");
    ASSERT_EQ(sorted.size(), source.size());
    // Each record's bytes but its memo block number (the last 10) are found in the source.
    size_t blanks = 0, unknown = 0;
    for (const std::string& r : sorted) {
        const std::string fields = r.substr(0, r.size() - 10);
        bool found = false;
        for (const std::string& s : source)
            found = found || s.compare(0, fields.size(), fields) == 0;
        EXPECT_TRUE(found) << "'" << r << "'";
        blanks += fields.find("          ") != std::string::npos;
        unknown += fields.find('?') != std::string::npos;
    }
    EXPECT_GT(blanks, 0u);
    EXPECT_GT(unknown, 0u);
}

// Numbers go from the command line to the digits without binary floating point: 20 digits
// stay exact, half-way cases round away from zero, exponents are written out.
TEST_F(Values, NumbersAreStoredDigitForDigit) {
    ok("create t.dbf BIG:N:20 PRICE:N:10:2");
    ok("append t.dbf BIG=12345678901234567890 PRICE=1.005");
    ok("append t.dbf BIG=-1.5e3 PRICE=0.285");
    ok("append t.dbf BIG=+7 PRICE=-2.675");
    std::vector<std::string> r = records("t.dbf");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].substr(1), "12345678901234567890      1.01");
    EXPECT_EQ(r[1].substr(1), "               -1500      0.29");
    EXPECT_EQ(r[2].substr(1), "                   7     -2.68");
    EXPECT_EQ(ok("get t.dbf 1 BIG"), "BIG=12345678901234567890\n");
    EXPECT_EQ(ok("export t.dbf --format jsonl --fields BIG"),
              "{\"BIG\":12345678901234567890}\n{\"BIG\":-1500}\n{\"BIG\":7}\n");
    // Too many digits, or no number, is refused and writes nothing.
    for (const char* bad : {"BIG=123456789012345678901", "PRICE=12345678.5", "PRICE=1.2.3"}) {
        auto res = run(std::string("append t.dbf ") + bad);
        EXPECT_EQ(res.status, 1) << bad << "\n" << res.err;
    }
    EXPECT_EQ(records("t.dbf").size(), 3u);
}

// A blank logical (a space) and other software's "?" are neither true nor false: empty in
// CSV, null in JSON, and a space again after an import.
TEST_F(Values, BlankLogicalsStayBlankThroughExportAndImport) {
    ok("create t.dbf NAME:C:3 OK:L");
    ok("append t.dbf NAME=a OK=");
    ok("append t.dbf NAME=b OK=y");
    EXPECT_EQ(records("t.dbf")[0], " a   ");
    EXPECT_EQ(ok("export t.dbf"), "NAME,OK\r\na,\r\nb,true\r\n");
    EXPECT_EQ(ok("get t.dbf 1 --json"), "{\"NAME\":\"a\",\"OK\":null}\n");
    std::ofstream(dir.file("rows.csv")) << ok("export t.dbf");
    ok("create u.dbf NAME:C:3 OK:L");
    ok("import u.dbf rows.csv");
    EXPECT_EQ(records("u.dbf"), records("t.dbf"));
}

}  // namespace
