// zdbf and the files around a table: create never clobbers a file or writes through a link,
// --force replaces them (links themselves), and no command writes to a file of the table it
// works on.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/run_command.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder holds a table with its memo and object files, and folder() takes a picture of
// everything in it before and after a command. Equal pictures show that a refused command changed,
// added or removed nothing. The tests go from create on names already taken, through --force on an
// open table, to commands told to read or write the table's own files.
class Files : public ::testing::Test {
  protected:
    zt::CommandResult zdbf(const std::string& args) {
        // args reaches the shell as it stands, so a caller must quote what needs it. The command
        // runs inside the folder, which lets names and messages be bare, as in t.dbf.
        return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " --quiet " + args,
                              dir.path());
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    std::vector<uint8_t> bytes(const std::string& name) { return zt::readFile(file(name)); }
    void write(const std::string& name, const std::string& text) {
        zt::writeFile(file(name), std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Every file of the folder with its bytes (links as their targets' names).
    std::map<std::string, std::string> folder() {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename();
            // Links are sorted out first because reading one would follow it, and the link to
            // absent.txt has no target to read.
            if (e.is_symlink()) {
                out[name] = "-> " + fs::read_symlink(e.path()).string();
            } else {
                auto b = zt::readFile(e.path());
                out[name] = std::string(b.begin(), b.end());
            }
        }
        return out;
    }
    zt::TempDir dir;
};

// The memo field gives the table a t.dbt and the object field a t.dfl, so create has three names
// that can be taken.
const char* kFields = "NAME:C:5 NOTE:M PIC:O";

TEST_F(Files, CreateRefusesExistingFilesAndLinks) {
    struct Case {
        const char* name;
        const char* link;  // null: a plain file
        const char* says;
    } cases[] = {
        {"t.dbf", nullptr, "t.dbf exists already (use --force to replace it)"},
        {"t.dbt", nullptr, "t.dbt exists already"},
        {"t.dfl", nullptr, "t.dfl exists already"},
        {"t.dbt", "victim.txt", "t.dbt is a symbolic link; zdbf never writes through one"},
        {"t.dbf", "victim.txt", "t.dbf is a symbolic link"},
        {"t.dfl", "absent.txt", "t.dfl is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before ends with a complete table made by --force, which would make create
        // refuse for the wrong reason.
        fs::remove_all(dir.path());
        fs::create_directory(dir.path());
        write("victim.txt", "precious");
        if (c.link) {
            fs::create_symlink(c.link, file(c.name));
        } else {
            write(c.name, "mine");
        }
        const auto before = folder();
        auto r = zdbf(std::string("create t.dbf ") + kFields);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A clash on one file must not leave the others behind: with only t.dfl taken, no t.dbf or
        // t.dbt may appear.
        EXPECT_EQ(folder(), before);

        // --force replaces the file or the link itself; a link's target is never touched.
        EXPECT_EQ(zdbf(std::string("create t.dbf --force ") + kFields).status, 0);
        EXPECT_EQ(bytes("victim.txt"),
                  std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
        EXPECT_FALSE(fs::exists(file("absent.txt")));
        EXPECT_FALSE(fs::is_symlink(file(c.name)));
        // The replaced files must also work together as a table, so a memo text is written and
        // read back.
        EXPECT_EQ(zdbf("append t.dbf NAME=a NOTE=text").status, 0);
        EXPECT_EQ(zdbf("get t.dbf 1 NOTE").out, "NOTE=text\n");
    }
}

TEST_F(Files, ForceIsRefusedWhileTheTableIsOpen) {
    ASSERT_EQ(zdbf(std::string("create t.dbf ") + kFields).status, 0);
    ASSERT_EQ(zdbf("append t.dbf NAME=a").status, 0);
    // The test process holds the table open while zdbf runs as another process, so it must not be
    // closed before that command has ended.
    AREA* holder = zt::openTable(file("t.dbf"), true);
    ASSERT_NE(holder, nullptr);
    const auto before = folder();
    auto r = zdbf(std::string("create t.dbf --force ") + kFields);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
    EXPECT_EQ(folder(), before);
    zt::closeArea(holder);
}

TEST_F(Files, NoCommandWritesToTheFilesOfItsTable) {
    ASSERT_EQ(zdbf(std::string("create t.dbf ") + kFields).status, 0);
    ASSERT_EQ(zdbf("append t.dbf NAME=a NOTE=text").status, 0);
    write("pic.bin", "bytes");
    ASSERT_EQ(zdbf("object put t.dbf 1 PIC pic.bin").status, 0);
    fs::create_symlink("t.dbf", file("link.dbf"));
    // A hard link is the same file under another name, with nothing in it that points to t.dbt, so
    // comparing names or resolving symbolic links would not catch it.
    fs::create_hard_link(file("t.dbt"), file("other.name"));
    const auto before = folder();
    for (const char* args : {
             "export t.dbf -o t.dbf",
             "export t.dbf -o link.dbf",
             "export t.dbf -o ./t.dbt",
             "memo get t.dbf 1 NOTE -o t.dbt",
             "memo get t.dbf 1 NOTE -o other.name",
             "object get t.dbf 1 PIC -o t.dfl",
             "memo put t.dbf 1 NOTE t.dbt",
             "object put t.dbf 1 PIC t.dfl",
             "import t.dbf t.dbf",
             "sort t.dbf t.dbf --key NAME",
             "sort t.dbf link.dbf --key NAME",
         }) {
        auto r = zdbf(args);
        EXPECT_EQ(r.status, 1) << args << "\n" << r.err;
        // One picture serves every round because no command may change the folder. The cases use
        // the table's files as output, as input, and as source and target at once.
        EXPECT_EQ(folder(), before) << args;
    }
    auto r = zdbf("memo get t.dbf 1 NOTE -o t.dbt");
    EXPECT_NE(r.err.find("t.dbt is the memo file of t.dbf"), std::string::npos) << r.err;
}

}  // namespace
