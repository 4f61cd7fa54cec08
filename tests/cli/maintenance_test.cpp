// pack and sort as people run them: a sort that cannot write its target leaves none and says
// which file failed and why.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "zdbf_fixture.h"

namespace zt {
namespace {

bool fileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class Maintenance : public ZdbfFolder {
  protected:
    // A table of 2,000 records, with memo texts when asked.
    void makeSource(bool memo) {
        ok(std::string("create src.dbf NAME:C:20 CITY:C:30") + (memo ? " NOTES:M" : ""));
        std::string csv = memo ? "NAME,CITY,NOTES\n" : "NAME,CITY\n";
        for (int i = 0; i < 2000; ++i) {
            csv += "name" + std::to_string(i * 7919 % 2000) + ",city" + std::to_string(i % 37);
            if (memo) csv += "," + std::string(300, char('a' + i % 26));
            csv += "\n";
        }
        put("rows.csv", std::vector<uint8_t>(csv.begin(), csv.end()));
        ok("import src.dbf rows.csv");
    }
};

// The process may write no file beyond 16 KiB (SIGXFSZ ignored, so that writes fail with
// EFBIG): the sort fails with the name of the file that failed and the system's reason, and
// neither the target nor its memo file is left.
TEST_F(Maintenance, ASortThatCannotWriteItsTargetLeavesNone) {
    for (bool memo : {false, true}) {
        SCOPED_TRACE(memo ? "with memo texts" : "without memo texts");
        makeSource(memo);
        const auto source = bytes("src.dbf");
        CommandResult r =
            runCommand("trap '' XFSZ; ulimit -f 16; " + shellQuote(buildPath("zdbf")) +
                           " --quiet sort src.dbf out.dbf --key NAME",
                       dir.path());
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(memo ? "out.dbt" : "out.dbf"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(dir.file("out.dbf")));
        EXPECT_FALSE(fileExists(dir.file("out.dbt")));
        EXPECT_EQ(bytes("src.dbf"), source);
        // With room the same sort succeeds.
        ok("sort src.dbf out.dbf --key NAME");
        for (const char* f : {"src.dbf", "src.dbt", "out.dbf", "out.dbt", "rows.csv"})
            ::unlink(dir.file(f).c_str());
    }
}

// A table whose header flags a production index of other software (byte 28, bit 0): each
// command that adds or moves records warns once that the index is not kept, and goes on.
TEST_F(Maintenance, ChangesOfATableWithAProductionIndexWarnThatItIsNotKept) {
    ok("create t.dbf NAME:C:10");
    ok("append t.dbf NAME=a");
    ok("append t.dbf NAME=b");
    std::vector<uint8_t> b = bytes("t.dbf");
    b[28] |= 0x01;
    put("t.dbf", b);
    put("rows.csv", {'N', 'A', 'M', 'E', '\n', 'c', '\n', 'd', '\n'});
    ok("delete t.dbf 1");
    struct Case {
        const char* args;
        const char* effect;
    };
    for (const Case c : {Case{"append t.dbf NAME=e", "the records appended are missing from it"},
                         Case{"import t.dbf rows.csv", "the records appended are missing from it"},
                         Case{"pack t.dbf", "after the pack it points at the wrong records"},
                         Case{"sort t.dbf s.dbf --key NAME", "the sorted table gets no index"}}) {
        CommandResult r = run(c.args);
        EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
        const std::string warning =
            "zdbf: warning: t.dbf: the table has a production index file of other software "
            "(header byte 28), which is not kept: ";
        EXPECT_EQ(r.err.find(warning), 0u) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.effect), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.find(warning, 1), std::string::npos) << "warned twice: " << r.err;
    }
    EXPECT_EQ(run("export s.dbf").err, "");
    EXPECT_EQ(run("append s.dbf NAME=f").err, "");
}

// An existing target is replaced only by --force, and only once the new table is complete;
// the source and its files are never a target.
TEST_F(Maintenance, SortForceReplacesTheTargetButNeverTheSource) {
    makeSource(true);
    ok("create out.dbf NAME:C:5 PIC:O");
    ok("append out.dbf NAME=old");
    const auto old = bytes("out.dbf");
    CommandResult refused = run("sort src.dbf out.dbf --key NAME");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zdbf: out.dbf exists already (use --force to replace it)\n");
    EXPECT_EQ(bytes("out.dbf"), old);

    // A forced sort that cannot finish leaves the old target as it was.
    CommandResult full = runCommand(
        "trap '' XFSZ; ulimit -f 300; " + zdbf() + "sort src.dbf out.dbf --key NAME --force",
        dir.path());
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_EQ(bytes("out.dbf"), old);
    EXPECT_TRUE(fileExists(dir.file("out.dfl")));

    ok("sort src.dbf out.dbf --key NAME:desc --force");
    EXPECT_EQ(ok("export out.dbf --fields NAME").substr(0, 15), "NAME\r\nname999\r\n");
    EXPECT_FALSE(fileExists(dir.file("out.dfl")));  // the new table has no object field
    EXPECT_TRUE(fileExists(dir.file("out.dbt")));
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 5u);  // src.dbf, src.dbt, rows.csv, out.dbf, out.dbt

    const auto source = bytes("src.dbf"), memo = bytes("src.dbt");
    for (const char* target : {"src.dbf", "src.dbt", "./src.dbf"}) {
        CommandResult r = run(std::string("sort src.dbf ") + target + " --key NAME --force");
        EXPECT_EQ(r.status, 1) << target;
        EXPECT_NE(r.err.find("zdbf does not write to a file it works on"), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(bytes("src.dbf"), source);
    EXPECT_EQ(bytes("src.dbt"), memo);
}

}  // namespace
}  // namespace zt
