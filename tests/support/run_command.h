// Running a program as a user would: its exit status, standard output and error.
#ifndef ZEPHDBF_TESTS_SUPPORT_RUN_COMMAND_H
#define ZEPHDBF_TESTS_SUPPORT_RUN_COMMAND_H

#include <string>

namespace zt {

struct CommandResult {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a shell command line in `dir` (empty: the current folder).
CommandResult runCommand(const std::string& commandLine, const std::string& dir = {});

// The command line quoted for the shell.
std::string shellQuote(const std::string& text);

}  // namespace zt

#endif
