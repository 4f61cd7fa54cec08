// The installed package: an outside program finds it with find_package and pkg-config.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_command.h"
#include "support/test_host.h"

namespace {

// Temporary, build and source paths end up in shell command lines, so each is quoted to stay one
// word whatever characters it holds.
std::string q(const std::string& s) {
    return zt::shellQuote(s);
}

}  // namespace

TEST(Install, OutsideProgramBuildsAgainstTheInstalledPackage) {
#ifdef ZEPHDBF_SANITIZED
    GTEST_SKIP() << "the installed libraries of a sanitized build need its runtime";
#endif
    zt::TempDir dir;
    std::string prefix = dir.file("prefix");
    // The prefix lies inside the temporary directory, so the test leaves no installed package on
    // the machine. Every later step reads from this prefix, hence the assertion on the status.
    auto install =
        zt::runCommand("cmake --install " + q(ZEPHDBF_BUILD_DIR) + " --prefix " + q(prefix));
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    // The man page (with every command's help) and the bash completion go with the tool.
    auto page = zt::runCommand("man -l " + q(prefix + "/share/man/man1/zdbf.1"));
    EXPECT_EQ(page.status, 0) << page.err;
    for (const char* part : {"EXIT STATUS", "zdbf memo get", "zdbf export", "--lock-timeout"})
        EXPECT_NE(page.out.find(part), std::string::npos) << part;
    EXPECT_TRUE(std::filesystem::exists(prefix + "/share/bash-completion/completions/zdbf"));

    std::string project = dir.file("hello");
    std::string lists =
        // No standard set here: the package's target brings C++20 with it.
        "cmake_minimum_required(VERSION 3.25)\nproject(hello CXX)\n"
        "find_package(zephdbf REQUIRED)\n"
        "add_executable(hello " +
        std::string(ZEPHDBF_SOURCE_DIR) +
        "/examples/hello.cpp)\n"
        "target_link_libraries(hello PRIVATE zephdbf::zephdbf)\n";
    // The project text is an argument of printf's %s, not its format, so its newlines and any
    // percent signs arrive unchanged. CMAKE_PREFIX_PATH leads find_package to the fresh install.
    // The && chain stops at the first failure, so one status covers writing, configuring and
    // building.
    auto configure = zt::runCommand(
        "mkdir -p " + q(project) + " && printf %s " + q(lists) + " > " +
        q(project + "/CMakeLists.txt") + " && cmake -S " + q(project) + " -B " + q(project + "/b") +
        " -DCMAKE_PREFIX_PATH=" + q(prefix) + " >/dev/null && cmake --build " + q(project + "/b"));
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    auto run = zt::runCommand(q(project + "/b/hello") + " " + q(dir.file("hello.dbf")));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("2 Bjørn 20.5 1991-04-01 notes of Bjørn"), std::string::npos) << run.out;

    // The export is a command of its own because the shell expands $(pkg-config ...) before a
    // variable set in front of g++ would take effect. That substitution stays unquoted so its
    // output splits into separate flags. The program runs only if it compiled, and on a table file
    // of its own.
    auto pc = zt::runCommand("export PKG_CONFIG_PATH=" + q(prefix + "/lib/pkgconfig") +
                             "; g++ -o " + q(dir.file("hello2")) + " " +
                             q(std::string(ZEPHDBF_SOURCE_DIR) + "/examples/hello.cpp") +
                             " $(pkg-config --cflags --libs zephdbf) && " + q(dir.file("hello2")) +
                             " " + q(dir.file("hello2.dbf")));
    EXPECT_EQ(pc.status, 0) << pc.out << pc.err;
}
