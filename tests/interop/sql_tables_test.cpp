// Level-4 SQL tables (version bytes 0x43 and 0x63, no memo file), laid out by hand as other
// software writes them: zdbf reads the values dbfread and GDAL read, and after zdbf changes
// them those readers see the changes and the version byte is kept. (python3-dbf refuses both
// version bytes; no peer at hand writes them.)
#include <cstring>

#include "interop/zdbf_session.h"

namespace {

using nlohmann::json;

// NAME C 10, QTY N 8.2, DAY D, OK L; two records, header length 32n + 33.
std::vector<uint8_t> sqlTable(uint8_t version) {
    const std::string records =
        " alpha        12.5020240131T"
        " beta         -3.0019991231F";
    const uint32_t headerLength = 32 * 5 + 1, recordLength = 28;
    std::vector<uint8_t> b(headerLength, 0);
    b[0] = version;
    b[1] = 124;
    b[2] = 12;
    b[3] = 24;
    b[4] = 2;
    b[8] = uint8_t(headerLength);
    b[10] = uint8_t(recordLength);
    b[29] = 0x03;
    const struct {
        const char* name;
        char type;
        uint8_t length, decimals;
    } fields[] = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 8, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}};
    for (size_t i = 0; i < 4; ++i) {
        uint8_t* d = b.data() + 32 * (i + 1);
        std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
        d[11] = uint8_t(fields[i].type);
        d[16] = fields[i].length;
        d[17] = fields[i].decimals;
    }
    b[headerLength - 1] = 0x0D;
    b.insert(b.end(), records.begin(), records.end());
    b.push_back(0x1A);
    return b;
}

class SqlTable : public ::testing::TestWithParam<uint8_t>, protected interop::ZdbfSession {
  protected:
    void expectPeersAgree() {
        const std::vector<json> ours = lines(zdbf("export t.dbf --format jsonl"));
        for (const char* reader : {"dbfread", "ogrinfo"}) {
            const std::vector<json> theirs = peer(reader, "t.dbf");
            ASSERT_EQ(theirs.size(), ours.size()) << reader;
            for (size_t r = 0; r < ours.size(); ++r)
                for (auto& [key, value] : ours[r].items()) {
                    json got = theirs[r][key];
                    // GDAL gives a logical field as its letter.
                    if (value.is_boolean() && got.is_string()) got = got == "T";
                    const bool same = value.is_number() ? got.is_number() && got.get<double>() ==
                                                                                 value.get<double>()
                                                        : got == value;
                    EXPECT_TRUE(same) << reader << ", row " << r + 1 << ", " << key << ": "
                                      << got.dump() << " vs " << value.dump();
                }
        }
    }
};

TEST_P(SqlTable, ReadAndChangedAsThePeersReadIt) {
    zt::writeFile(dir.file("t.dbf"), sqlTable(GetParam()));
    const json info = json::parse(zdbf("info t.dbf --json"));
    EXPECT_EQ(info["version"], GetParam());
    EXPECT_EQ(info["memo"], false);
    EXPECT_EQ(zdbf("export t.dbf --format jsonl"),
              "{\"NAME\":\"alpha\",\"QTY\":12.5,\"DAY\":\"2024-01-31\",\"OK\":true}\n"
              "{\"NAME\":\"beta\",\"QTY\":-3.0,\"DAY\":\"1999-12-31\",\"OK\":false}\n");
    expectPeersAgree();

    zdbf("update t.dbf 1 NAME=ALPHA QTY=0.5");
    zdbf("append t.dbf NAME=gamma QTY=7.25 DAY=2026-12-24 OK=true");
    EXPECT_EQ(zt::readFile(dir.file("t.dbf"))[0], GetParam()) << "the version byte stays";
    EXPECT_EQ(lines(zdbf("export t.dbf --format jsonl")).size(), 3u);
    expectPeersAgree();
    EXPECT_EQ(zdbf("check t.dbf"), "t.dbf: no problems found\n");
}

INSTANTIATE_TEST_SUITE_P(Versions, SqlTable, ::testing::Values(uint8_t(0x43), uint8_t(0x63)));

}  // namespace
