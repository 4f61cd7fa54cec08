/*
 * Runs a shell command line with its two output streams sent to temporary files, then reads those
 * files back and deletes them. The folder is quoted here but the command line reaches the shell as
 * written, so arguments with spaces or quotes must go through shellQuote first.
 */
#include "support/run_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zt {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            // Closes the quoted part, adds an escaped quote and opens it again: it's becomes
            // 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

CommandResult runCommand(const std::string& commandLine, const std::string& dir) {
    char outPath[] = "/tmp/zdbf-out-XXXXXX";
    char errPath[] = "/tmp/zdbf-err-XXXXXX";
    close(mkstemp(outPath));
    close(mkstemp(errPath));
    // The parentheses put the redirections on the whole command line, so "a; b" has both outputs
    // caught.
    std::string full = (dir.empty() ? "" : "cd " + shellQuote(dir) + " && ") + "( " + commandLine +
                       " ) >" + outPath + " 2>" + errPath;
    int raw = std::system(full.c_str());
    CommandResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    unlink(outPath);
    unlink(errPath);
    return r;
}

}  // namespace zt
