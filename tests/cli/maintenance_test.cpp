// pack and sort as people run them: a sort that cannot write its target leaves none and says
// which file failed and why.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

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

// The files in the test's folder whose names start so.
std::vector<std::string> filesStarting(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
}

class ForcedSort : public Maintenance {
  protected:
    // A source with memo texts and an old target with other memo texts and an object store,
    // so that an old table read through the new memo file (or the other way) shows.
    void SetUp() override {
        ok("create src.dbf NAME:C:10 NOTES:M");
        std::string csv = "NAME,NOTES\n";
        for (int i = 0; i < 30; ++i)
            csv += "n" + std::to_string(100 + i * 7 % 30) + "," +
                   std::string(40 + i, 'a' + i % 26) + "\n";
        put("rows.csv", std::vector<uint8_t>(csv.begin(), csv.end()));
        ok("import src.dbf rows.csv");
        ok("sort src.dbf expected.dbf --key NAME");
        newExport = ok("export expected.dbf");
    }
    void makeOldTarget() {
        for (const std::string& name : filesStarting(dir.path(), "out."))
            std::filesystem::remove_all(dir.file(name));
        for (const std::string& name : filesStarting(dir.path(), ".zdbf-sort-"))
            ::unlink(dir.file(name).c_str());
        ok("create out.dbf NAME:C:10 NOTES:M PIC:O");
        ok("append out.dbf NAME=old \"NOTES=" + std::string(700, 'o') + "\"");
        oldExport = ok("export out.dbf");
        oldFiles = {bytes("out.dbf"), bytes("out.dbt"), bytes("out.dfl")};
    }
    // The target is the old table whole or the new one whole, or is gone with the new table
    // whole under the temporary name (which `err`, when there is one, gives).
    void expectOneWholeTable(const std::string& err, bool killed) {
        const std::vector<std::string> built = filesStarting(dir.path(), ".zdbf-sort-");
        if (fileExists(dir.file("out.dbf"))) {
            const std::string now = ok("export out.dbf");
            if (now == oldExport) {
                EXPECT_EQ(bytes("out.dbf"), oldFiles[0]);
                EXPECT_EQ(bytes("out.dbt"), oldFiles[1]);
                EXPECT_EQ(bytes("out.dfl"), oldFiles[2]);
                if (!killed) {
                    EXPECT_TRUE(built.empty()) << built[0];  // the made files go
                }
            } else {
                EXPECT_EQ(now, newExport);
                EXPECT_FALSE(fileExists(dir.file("out.dfl")));
            }
            return;
        }
        std::string table;
        for (const std::string& name : built)
            if (name.size() > 4 && name.substr(name.size() - 4) == ".dbf") table = name;
        ASSERT_FALSE(table.empty()) << "no table is left";
        EXPECT_EQ(ok("export " + table), newExport);
        if (!killed) {
            EXPECT_NE(err.find("the old out.dbf is removed and the sorted table is " + table),
                      std::string::npos)
                << err;
        }
    }
    std::string newExport, oldExport;
    std::vector<std::vector<uint8_t>> oldFiles;
};

// Each change of a name sort --force makes fails in turn, or the process dies just before it:
// every state left is one of the three whole ones. Without links (memo file and store moved
// by renames) only failures are, as a death between two renames splits the new table.
TEST_F(ForcedSort, AForcedSortStoppedAtAnyStepLeavesOneWholeTable) {
    struct Case {
        const char* mode;
        const char* environment;
    };
    for (const Case c : {Case{"fail", ""}, Case{"kill", ""}, Case{"fail", "ZDBF_NO_LINKS=1 "}}) {
        bool reachedEnd = false;
        int stopped = 0;  // runs the fault hit: the old table, memo file and store, the new table
        for (int n = 1; n < 30 && !reachedEnd; ++n) {
            const std::string fault = std::string(c.mode) + ":" + std::to_string(n);
            SCOPED_TRACE(c.environment + fault);
            makeOldTarget();
            CommandResult r = runCommand("env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" +
                                             shellQuote(ZDBF_NAME_FAULTS) + " " + c.environment +
                                             "ZDBF_NAME_FAULT=" + fault + " " + zdbf() +
                                             "sort src.dbf out.dbf --key NAME --force; exit $?",
                                         dir.path());
            const bool killed = std::string(c.mode) == "kill" && r.status != 0;
            if (!killed) {
                EXPECT_EQ(r.status != 0, r.err != "") << r.err;
            }
            reachedEnd = r.status == 0;
            stopped += reachedEnd ? 0 : 1;
            expectOneWholeTable(r.err, killed);
            if (reachedEnd) {  // a built name may be left, though with no table
                for (const std::string& name : filesStarting(dir.path(), ".zdbf-sort-"))
                    EXPECT_EQ(name.find(".dbf"), std::string::npos) << name;
            }
        }
        EXPECT_TRUE(reachedEnd) << c.mode;
        EXPECT_GE(stopped, 5) << c.mode;
    }
}

// A directory of the memo file's name stops the replacing once the old table is gone: the
// directory and what it holds stay, and the new table stays whole under its own name.
TEST_F(ForcedSort, ADirectoryInTheWayLeavesTheNewTableUnderItsOwnName) {
    ok("create out.dbf NAME:C:10");
    std::filesystem::create_directory(dir.file("out.dbt"));
    write("out.dbt/keep", "kept");
    oldExport = ok("export out.dbf");
    CommandResult r = run("sort src.dbf out.dbf --key NAME --force");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("zdbf: cannot replace out.dbt: Is a directory"), 0u) << r.err;
    EXPECT_FALSE(fileExists(dir.file("out.dbf")));
    EXPECT_EQ(bytes("out.dbt/keep"), std::vector<uint8_t>({'k', 'e', 'p', 't'}));
    expectOneWholeTable(r.err, false);
}

}  // namespace
}  // namespace zt
