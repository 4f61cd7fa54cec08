// "-" as a file argument: standard input for memo and object put, standard output for -o.
#include "cli/zdbf_fixture.h"

namespace {

using StandardStreams = zt::ZdbfFolder;

// Each text goes in through a pipe and comes back through -o -, so the comparison covers the bytes
// on both ways.
TEST_F(StandardStreams, MemoAndObjectTakeAndGiveStandardStreams) {
    ok("create t.dbf NOTE:M PIC:O");
    ok("append t.dbf");
    // The shell pipes printf into zdbf, so the status is zdbf's own. The input serves as printf's
    // format inside single quotes: a percent sign or a single quote in it would not arrive as
    // typed.
    auto piped = [&](const std::string& input, const std::string& args) {
        return zt::runCommand("printf '" + input + "' | " + zt::shellQuote(zt::buildPath("zdbf")) +
                                  " --quiet " + args,
                              dir.path());
    };
    EXPECT_EQ(piped("two\\nlines", "memo put t.dbf 1 NOTE -").status, 0);
    EXPECT_EQ(ok("memo get t.dbf 1 NOTE -o -"), "two\nlines");
    // printf turns the two octal escapes into the bytes 1 and 2, so the object holds bytes that
    // are not printable text.
    EXPECT_EQ(piped("\\001\\002bytes", "object put t.dbf 1 PIC -").status, 0);
    EXPECT_EQ(ok("object get t.dbf 1 PIC -o -"), "\001\002bytes");
}

TEST_F(StandardStreams, FilesThatCannotBeReadOrWrittenSayWhy) {
    ok("create t.dbf NOTE:M");
    ok("append t.dbf");
    EXPECT_EQ(run("memo put t.dbf 1 NOTE absent.txt").err,
              "zdbf: cannot read absent.txt: No such file or directory\n");
    EXPECT_EQ(run("memo get t.dbf 1 NOTE -o no/such/dir/x.txt").err,
              "zdbf: cannot write no/such/dir/x.txt: No such file or directory\n");
}

}  // namespace
