// A temporary folder in which zdbf runs as a user would run it, with the files it leaves.
#ifndef ZEPHDBF_TESTS_CLI_ZDBF_FIXTURE_H
#define ZEPHDBF_TESTS_CLI_ZDBF_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_host.h"

namespace zt {

class ZdbfFolder : public ::testing::Test {
  protected:
    // The command that starts zdbf, for scripts a test writes itself.
    std::string zdbf() const { return shellQuote(buildPath("zdbf")) + " --quiet "; }
    CommandResult run(const std::string& args) { return runCommand(zdbf() + args, dir.path()); }
    // Runs a command that must succeed and gives its standard output.
    std::string ok(const std::string& args) {
        CommandResult r = run(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.out << r.err;
        return r.out;
    }
    std::vector<uint8_t> bytes(const std::string& name) { return readFile(dir.file(name)); }
    void put(const std::string& name, const std::vector<uint8_t>& content) {
        writeFile(dir.file(name), content);
    }
    void write(const std::string& name, const std::string& text) {
        writeFile(dir.file(name), std::vector<uint8_t>(text.begin(), text.end()));
    }
    TempDir dir;
};

}  // namespace zt

#endif
