// The test support's short ways through the driver: create, write, close, reopen, read.
#include <gtest/gtest.h>

#include "support/test_host.h"

namespace {

TEST(TestSupport, CreateWriteReopenRead) {
    zt::TempDir dir;
    std::string path = dir.file("PEOPLE.DBF");
    AREA* a = zt::createTable(path, {{"NAME", 'C', 10, 0}, {"AGE", 'N', 5, 1}});
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(zt::call<DBFM_LONG>(a, SLOT_APPEND, 0), 0);
    // Field indexes count from 0 here, and the number is passed with the width and decimals the
    // column was created with.
    EXPECT_EQ(zt::putString(a, 0, "Ada"), 0);
    EXPECT_EQ(zt::putNumber(a, 1, 36.5, 5, 1), 0);
    zt::closeArea(a);

    std::vector<uint8_t> file = zt::readFile(path);
    // The sum is 115 bytes: a 32-byte header, two 32-byte field descriptors, 2 bytes that close
    // the header, one 16-byte record (deletion flag, 10 for NAME, 5 for AGE) and the end mark.
    ASSERT_EQ(file.size(), 32u + 2 * 32 + 2 + 16 + 1);
    EXPECT_EQ(file.back(), 0x1A);

    a = zt::openTable(path, false, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(zt::dbf(a)->ulRecCount, 1u);
    // A character field comes back at its full width, so the three letters are followed by seven
    // blanks.
    EXPECT_EQ(zt::getString(a, 0), "Ada       ");
    EXPECT_EQ(zt::getNumber(a, 1), 36.5);
    zt::closeArea(a);

    EXPECT_EQ(zt::openTable(dir.file("NOSUCH")), nullptr);
    EXPECT_FALSE(zt::readFile(zt::fixture("DELETED.DBF")).empty());
}

}  // namespace
