// Memo files in the layouts other software writes, as zdbf reads and changes them and as that
// software reads them back: the FPT files of python3-dbf here.
#include <algorithm>
#include <filesystem>

#include "interop/zdbf_session.h"

namespace {

using nlohmann::json;

uint32_t big32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
           uint32_t(b[at + 3]);
}

class FptMemo : public ::testing::Test, protected interop::ZdbfSession {
  protected:
    void SetUp() override {
        for (const char* name : {"FPT.DBF", "FPT.FPT"}) {
            std::filesystem::copy_file(zt::fixture(std::string("memo/") + name), dir.file(name));
        }
        std::ifstream in(zt::fixture("memo/FPT.json"));
        rows = json::parse(in)["rows"];
    }
    // The block number record `recNo` (from 1) holds in its NOTES field (C 10, then M 10).
    uint32_t block(uint32_t recNo) {
        const std::vector<uint8_t> dbf = zt::readFile(dir.file("FPT.DBF"));
        const size_t at = (dbf[8] | dbf[9] << 8) + (recNo - 1) * 21 + 11;
        return uint32_t(std::stoul(std::string(dbf.begin() + at, dbf.begin() + at + 10) + " 0"));
    }
    void expectPeersRead(const json& want) {
        for (const char* reader : {"dbfread", "dbf"}) {
            const std::vector<json> got = peer(reader, "FPT.DBF");
            ASSERT_EQ(got.size(), want.size()) << reader;
            for (size_t r = 0; r < want.size(); ++r) {
                EXPECT_EQ(got[r]["NOTES"], want[r]["NOTES"]) << reader << " row " << r + 1;
            }
        }
    }
    json rows;
};

TEST_F(FptMemo, TextsReadAsThePeersReadThem) {
    const std::vector<json> got = lines(zdbf("export FPT.DBF --format jsonl"));
    ASSERT_EQ(got.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(got[r], rows[r]) << "row " << r + 1;
    const std::string info = zdbf("info FPT.DBF --json");
    EXPECT_EQ(json::parse(info)["memo"], true);
}

TEST_F(FptMemo, TextsRewrittenShorterAndLongerReadByThePeers) {
    // Rows: 2 "a" (one block), 5 121 bytes (two blocks of 128), 6 700 bytes (six blocks).
    const uint32_t one = block(2), twoBlocks = block(5), six = block(6);
    std::vector<uint8_t> fpt = zt::readFile(dir.file("FPT.FPT"));
    const uint32_t end = big32(fpt, 0);
    struct Change {
        uint32_t recNo;
        std::string text;
        uint32_t block;  // where the text must go
    } changes[] = {
        {6, std::string(300, 's'), six},                  // shorter: its own blocks
        {5, std::string(120, 'f'), twoBlocks},            // as long as its blocks allow
        {2, std::string(121, 'l'), end},                  // longer than its block: appended
        {3, std::string("with \x1A and", 10), block(3)},  // any byte is kept
    };
    for (const Change& c : changes) {
        write("text", c.text);
        zdbf("memo put FPT.DBF " + std::to_string(c.recNo) + " NOTES text");
        rows[c.recNo - 1]["NOTES"] = c.text;
        EXPECT_EQ(block(c.recNo), c.block) << c.recNo;
    }
    EXPECT_NE(one, end);
    fpt = zt::readFile(dir.file("FPT.FPT"));
    EXPECT_EQ(big32(fpt, 0), end + 2) << "the header names the block after the appended text";
    EXPECT_EQ(fpt[6] << 8 | fpt[7], 128) << "the block size stays";
    EXPECT_EQ(big32(fpt, size_t(end) * 128), 1u) << "a text block";
    EXPECT_EQ(big32(fpt, size_t(end) * 128 + 4), 121u);
    expectPeersRead(rows);
    const std::vector<json> ours = lines(zdbf("export FPT.DBF --format jsonl"));
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(ours[r]["NOTES"], rows[r]["NOTES"]);
}

// A header left behind the texts (a crash before it was written) is no place for a new text:
// it goes past the end of the file.
TEST_F(FptMemo, AStaleHeaderNeverLeadsToATextWrittenOverAnother) {
    std::vector<uint8_t> fpt = zt::readFile(dir.file("FPT.FPT"));
    const uint32_t past = uint32_t((fpt.size() + 127) / 128);
    fpt[0] = fpt[1] = fpt[2] = 0;
    fpt[3] = 5;
    zt::writeFile(dir.file("FPT.FPT"), fpt);
    write("text", std::string(400, 'p'));
    zdbf("memo put FPT.DBF 1 NOTES text");
    EXPECT_EQ(block(1), past);
    rows[0]["NOTES"] = std::string(400, 'p');
    expectPeersRead(rows);
}

TEST_F(FptMemo, PackKeepsTheTextsOfTheRecordsLeft) {
    zdbf("delete FPT.DBF 2 4");
    zdbf("pack FPT.DBF");
    rows.erase(3);
    rows.erase(1);
    expectPeersRead(rows);
}

// A sorted table gets a memo file of its source's kind: one text holds 0x1A, which a level-3
// DBT could not hold.
TEST_F(FptMemo, SortGivesItsTargetAnFpt) {
    zdbf("sort FPT.DBF SORTED.DBF --key NAME");
    ASSERT_TRUE(std::filesystem::exists(dir.file("SORTED.FPT")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("SORTED.DBT")));
    const std::vector<uint8_t> fpt = zt::readFile(dir.file("SORTED.FPT"));
    EXPECT_EQ(fpt[6] << 8 | fpt[7], 64) << "a new FPT's block size";
    json sorted = rows;
    std::sort(sorted.begin(), sorted.end(),
              [](const json& x, const json& y) { return x["NAME"] < y["NAME"]; });
    const std::vector<json> ours = lines(zdbf("export SORTED.DBF --format jsonl"));
    ASSERT_EQ(ours.size(), sorted.size());
    for (size_t r = 0; r < sorted.size(); ++r) EXPECT_EQ(ours[r], sorted[r]) << "row " << r + 1;
    for (const char* reader : {"dbfread", "dbf"}) {
        const std::vector<json> got = peer(reader, "SORTED.DBF");
        ASSERT_EQ(got.size(), sorted.size()) << reader;
        for (size_t r = 0; r < sorted.size(); ++r)
            EXPECT_EQ(got[r]["NOTES"], sorted[r]["NOTES"]) << reader << " row " << r + 1;
    }
}

TEST_F(FptMemo, ZapKeepsTheLayoutAndNewTextsReadByThePeers) {
    zdbf("zap FPT.DBF");
    std::vector<uint8_t> fpt = zt::readFile(dir.file("FPT.FPT"));
    ASSERT_EQ(fpt.size(), 512u);
    EXPECT_EQ(big32(fpt, 0), 4u) << "the first block past the header";
    EXPECT_EQ(fpt[6] << 8 | fpt[7], 128);
    zdbf("append FPT.DBF NAME=new NOTES=after_zap");
    EXPECT_EQ(block(1), 4u);
    expectPeersRead(json::array({{{"NOTES", "after_zap"}}}));
}

}  // namespace
