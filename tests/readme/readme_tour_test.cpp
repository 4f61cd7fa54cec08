// The README's tour, run exactly as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/run_command.h"
#include "support/test_host.h"

// Takes the first sh block after the tour marker, writes it to a script in a fresh temporary
// folder and runs it there, so files the tour makes by relative path stay out of the checkout.
TEST(ReadmeTour, EveryCommandRunsAsWritten) {
    std::ifstream readme(std::string(ZEPHDBF_SOURCE_DIR) + "/README.md");
    std::string text(std::istreambuf_iterator<char>(readme), {});
    size_t mark = text.find("<!-- tour -->");
    ASSERT_NE(mark, std::string::npos);
    // The 6 is the length of the opening fence with its newline, so the block starts at its first
    // command.
    size_t start = text.find("```sh\n", mark) + 6;
    size_t end = text.find("```", start);
    std::string tour = text.substr(start, end - start);
    ASSERT_GT(tour.size(), 100u);

    zt::TempDir dir;
    // With set -e the script stops at the first failing command; without it the exit status would
    // be the last command's alone. The unnamed stream closes at the end of this statement, so the
    // script is complete before bash reads it.
    std::ofstream(dir.file("tour.sh")) << "set -e\n" << tour;
    // The build folder comes first in PATH, so its programs win over installed ones of the same
    // name. The -x trace goes to standard error and names the last command reached when the tour
    // fails.
    zt::CommandResult r = zt::runCommand("ZEPHDBF=" + zt::shellQuote(ZEPHDBF_SOURCE_DIR) +
                                             " PATH=" + zt::shellQuote(ZEPHDBF_BUILD_DIR) +
                                             ":$PATH bash -x tour.sh",
                                         dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Met at the fair."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no problems found"), std::string::npos) << r.out;
}

TEST(ReadmeTour, PythonExampleRunsAsWritten) {
    if (!std::filesystem::exists(std::string(ZEPHDBF_BUILD_DIR) + "/python/zephdbf")) {
        GTEST_SKIP() << "this build has no Python package";
    }
    std::ifstream readme(std::string(ZEPHDBF_SOURCE_DIR) + "/README.md");
    std::string text(std::istreambuf_iterator<char>(readme), {});
    size_t mark = text.find("## From Python");
    ASSERT_NE(mark, std::string::npos);
    size_t start = text.find("```sh\n", mark) + 6;
    size_t end = text.find("```", start);
    zt::TempDir dir;
    // The example runs in the checkout, where build/ is the build folder.
    std::filesystem::create_directory_symlink(ZEPHDBF_BUILD_DIR, dir.file("build"));
    std::ofstream(dir.file("example.sh")) << "set -e\n" << text.substr(start, end - start);
    zt::CommandResult r = zt::runCommand("bash example.sh", dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The whole output must match, so an extra line fails too.
    EXPECT_EQ(r.out, "1 Ann 12.50 1990-05-17\n") << r.err;
}
