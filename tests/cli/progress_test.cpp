// Long work shows a progress bar on stderr when it is a terminal (here a pseudo-terminal that
// `script` makes), none with --quiet, and none when stderr is not a terminal.
#include "cli/zdbf_fixture.h"

namespace {

class ProgressBars : public zt::ZdbfFolder {
  protected:
    // The command's terminal output when it runs on one.
    std::string onTerminal(const std::string& args) {
        const std::string command = zt::shellQuote(zt::buildPath("zdbf")) + " " + args;
        zt::CommandResult r =
            zt::runCommand("script -qec " + zt::shellQuote(command) + " /dev/null", dir.path());
        EXPECT_EQ(r.status, 0) << args << "\n" << r.out << r.err;
        return r.out;
    }
};

TEST_F(ProgressBars, LongWorkShowsABarOnATerminalOnly) {
    std::string csv = "NAME,CITY\n";
    for (int i = 0; i < 10000; ++i)
        csv += "n" + std::to_string(i * 7919 % 10000) + ",c" + std::to_string(i % 37) + "\n";
    write("rows.csv", csv);
    ok("create t.dbf NAME:C:10 CITY:C:10");
    EXPECT_NE(onTerminal("import t.dbf rows.csv").find("\rimport ["), std::string::npos);
    ok("delete t.dbf 1 2 3");
    struct Case {
        std::string args;
        const char* bar;
    };
    for (const Case& c : {Case{"export t.dbf -o out.csv", "\rexport ["},
                          Case{"sort t.dbf s.dbf --key NAME --force", "\rsort ["},
                          Case{"sort t.dbf s.dbf --key NAME --force", "\rsort: writing ["},
                          Case{"pack t.dbf", "\rpack ["}, Case{"check t.dbf", "\rcheck ["}}) {
        const std::string shown = onTerminal(c.args);
        EXPECT_NE(shown.find(c.bar), std::string::npos) << c.args << "\n" << shown;
        EXPECT_EQ(onTerminal("--quiet " + c.args).find(" ["), std::string::npos) << c.args;
        // The fixture's own runs have no terminal: nothing but what the command says.
        EXPECT_EQ(
            zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " " + c.args, dir.path()).err,
            "")
            << c.args;
    }
}

}  // namespace
