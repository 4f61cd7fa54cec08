// The bash completion, run by bash as a user's shell runs it: commands, a group's commands,
// options and their values from zdbf's own help, and table files for a command's table.
#include <fstream>

#include "cli/zdbf_fixture.h"

namespace {

class Completion : public zt::ZdbfFolder {
  protected:
    // What completing the last word of `line` offers, sorted, one a line.
    std::string complete(const std::string& line) {
        const std::string script =
            "source /usr/share/bash-completion/bash_completion\n"
            "source " +
            zt::shellQuote(std::string(ZEPHDBF_SOURCE_DIR) + "/cli/zdbf.bash-completion") +
            "\nzdbf() { " + zt::shellQuote(zt::buildPath("zdbf")) +
            " \"$@\"; }\n"
            "COMP_LINE=" +
            zt::shellQuote(line) +
            "; COMP_POINT=${#COMP_LINE}\n"
            "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
            "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
            "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
            "_zdbf\nprintf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
        std::ofstream(dir.file("complete.sh")) << script;
        zt::CommandResult r = zt::runCommand("bash complete.sh", dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

TEST_F(Completion, OffersCommandsOptionsAndTables) {
    write("cust.dbf", "");
    write("CUST2.DBF", "");
    write("notes.txt", "");
    const std::string commands = complete("zdbf ");
    for (const char* c : {"create\n", "export\n", "memo\n", "check\n"})
        EXPECT_NE(commands.find(c), std::string::npos) << c << commands;
    EXPECT_EQ(complete("zdbf memo "), "get\nput\n");
    EXPECT_EQ(complete("zdbf --quiet ex"), "export\n");
    EXPECT_EQ(complete("zdbf export --f"), "--fields\n--for\n--format\n");
    EXPECT_EQ(complete("zdbf --sh"), "--shared\n");
    EXPECT_EQ(complete("zdbf export t.dbf --format "), "csv\njson\njsonl\nsqlite\ntable\n");
    EXPECT_EQ(complete("zdbf import t.dbf x --format j"), "json\njsonl\n");
    EXPECT_EQ(complete("zdbf info "), "CUST2.DBF\ncust.dbf\n");
    EXPECT_EQ(complete("zdbf memo get "), "CUST2.DBF\ncust.dbf\n");
    EXPECT_EQ(complete("zdbf import cust.dbf no"), "notes.txt\n");
}

}  // namespace
