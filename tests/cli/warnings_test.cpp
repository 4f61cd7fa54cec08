// Warnings reach people as one readable line each and leave the exit status alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/run_command.h"
#include "support/test_host.h"

namespace {

zt::CommandResult zdbf(const zt::TempDir& dir, const std::string& args) {
    return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " --quiet " + args, dir.path());
}

// A header that counts more records than the file holds: the count is lowered with a
// warning that names the file, never with the driver's internal check text.
TEST(Warnings, CountBeyondTheFileIsOneReadableLine) {
    zt::TempDir dir;
    ASSERT_EQ(zdbf(dir, "create t.dbf NAME:C:4").status, 0);
    ASSERT_EQ(zdbf(dir, "append t.dbf NAME=a").status, 0);
    ASSERT_EQ(zdbf(dir, "append t.dbf NAME=b").status, 0);
    std::vector<uint8_t> b = zt::readFile(dir.file("t.dbf"));
    b[4] = 5;
    zt::writeFile(dir.file("t.dbf"), b);

    const std::string warning =
        "zdbf: warning: t.dbf: the header counts 5 records but the file holds 2; only those 2 "
        "are used\n";
    for (const char* args : {"info t.dbf", "get t.dbf 2", "export t.dbf"}) {
        auto r = zdbf(dir, args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        EXPECT_EQ(r.err, warning) << args;
    }
    EXPECT_EQ(zdbf(dir, "export t.dbf").out, "NAME\r\na\r\nb\r\n");
    EXPECT_EQ(zt::readFile(dir.file("t.dbf")), b);
}

}  // namespace
