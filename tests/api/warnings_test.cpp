// Warnings go to the program: to its handler, else into the runtime's list; never printed.
#include <gtest/gtest.h>

#include <cerrno>

#include "api/api_test.h"
#include "host/runtime.h"

namespace {

using apitest::ApiTest;

// A table whose header counts 4 records of which the file holds 1.
void countBeyondTheFile(const std::string& path) {
    std::vector<uint8_t> b = zt::readFile(path);
    b[4] = 4;
    zt::writeFile(path, b);
}

TEST_F(ApiTest, WarningsAreKeptUntilAHandlerTakesThem) {
    people("p.dbf", {{"Ann", "Oslo", 30}}).close();
    countBeyondTheFile(file("p.dbf"));

    testing::internal::CaptureStderr();
    zephdbf::Table t = rt.open(file("p.dbf"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(t.count(), 1u);
    ASSERT_EQ(rt.warnings().size(), 1u);
    const zephdbf::Warning& w = rt.warnings()[0];
    EXPECT_EQ(w.file, file("p.dbf"));
    EXPECT_EQ(w.text, "the header counts 4 records but the file holds 1; only those 1 are used");
    EXPECT_NE(w.detail.find("DBF0:"), std::string::npos) << w.detail;
    t.close();
    rt.clearWarnings();

    std::vector<zephdbf::Warning> seen;
    rt.setWarningHandler([&](const zephdbf::Warning& w) { seen.push_back(w); });
    rt.open(file("p.dbf")).close();
    rt.warn("other.dbf", "something of the program's own");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].file, file("p.dbf"));
    EXPECT_EQ(seen[1].file, "other.dbf");
    EXPECT_TRUE(rt.warnings().empty());

    // A handler that throws: the exception comes out of the call that raised the warning,
    // and the table it opened is not left open.
    rt.setWarningHandler([](const zephdbf::Warning&) { throw std::runtime_error("stop"); });
    EXPECT_THROW(rt.open(file("p.dbf")), std::runtime_error);
    rt.setWarningHandler({});
    rt.open(file("p.dbf"), opening(false)).close();
    EXPECT_EQ(rt.warnings().size(), 1u);
}

// A table that goes out of scope cannot throw; a close that could not write what the program
// changed must still be heard of.
TEST_F(ApiTest, AFailedCloseInTheDestructorIsAWarning) {
    {
        zephdbf::Table t = people("p.dbf", {{"Ann", "Oslo", 30}});
        zrtFaultInject("write", 2, ENOSPC);  // the header's write at close
    }
    zrtFaultInject("write", 0, 0);
    ASSERT_EQ(rt.warnings().size(), 1u);
    EXPECT_EQ(rt.warnings()[0].file, file("p.dbf"));
    EXPECT_NE(rt.warnings()[0].text.find("No space left on device"), std::string::npos)
        << rt.warnings()[0].text;
}

}  // namespace
