// The conventions of the command line itself: the version, unknown commands, and usage
// errors that point at the help of the command they belong to.
#include "cli/zdbf_fixture.h"

namespace {

using Conventions = zt::ZdbfFolder;

TEST_F(Conventions, VersionIsPrinted) {
    zt::CommandResult r = run("--version");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("zdbf ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

TEST_F(Conventions, UsageErrorsNameWhatIsWrongAndWhereHelpIs) {
    struct Case {
        const char* args;
        const char* message;
    };
    for (const Case& c : {
             Case{"frobnicate t.dbf", "zdbf: unknown command 'frobnicate' (see zdbf --help)\n"},
             Case{"--lock-timeout 3 frob", "zdbf: unknown command 'frob' (see zdbf --help)\n"},
             Case{"", "zdbf: a command is required (see zdbf --help)\n"},
             Case{"memo", "zdbf: a command is required (see zdbf memo --help)\n"},
             Case{"import t.dbf", "zdbf: FILE is required (see zdbf import --help)\n"},
             Case{"import t.dbf rows.csv --delimiter ab",
                  "zdbf: --delimiter is one character (not a quote or line end), or tab "
                  "(see zdbf import --help)\n"},
         }) {
        zt::CommandResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
    }
}

}  // namespace
