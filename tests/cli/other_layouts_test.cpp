// zdbf reads and writes the layouts other software makes: a level-4 memo file here.
#include <gtest/gtest.h>

#include <fstream>

#include "support/level4_memo.h"
#include "zdbf_fixture.h"

namespace {

using OtherLayouts = zt::ZdbfFolder;

TEST_F(OtherLayouts, Level4MemoTextsReadAndWritten) {
    zt::writeLevel4MemoTable(dir.file("t"));
    EXPECT_EQ(run("memo get t.dbf 1 NOTES").out, zt::kLevel4Texts[0]);
    EXPECT_EQ(run("memo get t.dbf 2 NOTES").out, zt::kLevel4Texts[1]);
    const std::string longer(1500, 'z');
    std::ofstream(dir.file("long.txt"), std::ios::binary) << longer;
    ASSERT_EQ(run("memo put t.dbf 2 NOTES long.txt").status, 0);
    EXPECT_EQ(run("memo get t.dbf 2 NOTES").out, longer);
    EXPECT_EQ(run("memo get t.dbf 1 NOTES").out, zt::kLevel4Texts[0]);
}

TEST_F(OtherLayouts, SortGivesALevel4TableALevel4MemoFile) {
    zt::writeLevel4MemoTable(dir.file("t"));
    ASSERT_EQ(run("sort t.dbf s.dbf --key NAME:desc").status, 0);
    const std::vector<uint8_t> dbf = bytes("s.dbf"), dbt = bytes("s.dbt");
    EXPECT_EQ(dbf[0], 0x8B);
    ASSERT_GE(dbt.size(), 512u + 8);
    EXPECT_EQ(dbt[20] | dbt[21] << 8, 512) << "the header states its block size";
    EXPECT_EQ(dbt[512], 0xFF);
    EXPECT_EQ(dbt[514], 0x08);
    EXPECT_EQ(run("memo get s.dbf 1 NOTES").out, zt::kLevel4Texts[1]);
    EXPECT_EQ(run("memo get s.dbf 2 NOTES").out, zt::kLevel4Texts[0]);
}

TEST_F(OtherLayouts, ZapEmptiesALevel4MemoFileInItsOwnLayout) {
    zt::writeLevel4MemoTable(dir.file("t"), 1024);
    ASSERT_EQ(run("zap t.dbf").status, 0);
    std::vector<uint8_t> dbt = bytes("t.dbt");
    ASSERT_EQ(dbt.size(), 1024u) << "the header block alone";
    EXPECT_EQ(dbt[0] | dbt[1] << 8 | dbt[2] << 16 | dbt[3] << 24, 1);
    EXPECT_EQ(dbt[20] | dbt[21] << 8, 1024) << "the block size stays";
    ASSERT_EQ(run("append t.dbf NAME=new NOTES=after").status, 0);
    EXPECT_EQ(run("memo get t.dbf 1 NOTES").out, "after");
    dbt = bytes("t.dbt");
    ASSERT_GE(dbt.size(), 1024u + 8);
    EXPECT_EQ(dbt[1024], 0xFF);
    EXPECT_EQ(dbt[1026], 0x08);
}

}  // namespace
