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

}  // namespace
