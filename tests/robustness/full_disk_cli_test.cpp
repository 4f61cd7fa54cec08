// zdbf's commands that write in several steps, on a disk that really fills up: a small tmpfs
// mounted for the test (it needs root; where mounting is refused the test is skipped). Every
// failure is told, and the files it worked on are as they were, with no half-made file
// left beside them.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "support/run_command.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

// A tmpfs of `kib` KiB mounted on a folder of its own for the life of the object.
class SmallDisk {
  public:
    explicit SmallDisk(uint32_t kib) : path_(folder_.file("disk")) {
        fs::create_directory(path_);
        const std::string size = "size=" + std::to_string(kib) + "k";
        mounted_ =
            ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Takes all the free space but for `room` bytes, with a file of its own.
    void fill(uint64_t room) {
        struct statvfs st;
        ASSERT_EQ(::statvfs(path_.c_str(), &st), 0);
        const uint64_t free = uint64_t(st.f_bavail) * st.f_frsize;
        std::ofstream out(file(kFiller), std::ios::binary);
        const std::string chunk(4096, '\0');
        for (uint64_t left = free > room ? free - room : 0; left > 0 && out;) {
            const uint64_t n = std::min<uint64_t>(left, chunk.size());
            out.write(chunk.data(), std::streamsize(n));
            left -= n;
        }
    }
    void unfill() { fs::remove(file(kFiller)); }
    // Empties the disk for the next case.
    void clear() {
        for (const auto& entry : fs::directory_iterator(path_)) fs::remove_all(entry.path());
    }
    // The names of the files on it, but the filler.
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(path_))
            if (entry.path().filename() != kFiller) out.insert(entry.path().filename().string());
        return out;
    }

  private:
    static constexpr const char* kFiller = "filler";
    zt::TempDir folder_;
    std::string path_;
    bool mounted_ = false;
    std::string why_;
};

// Runs zdbf in `dir`.
zt::CommandResult zdbf(const std::string& args, const std::string& dir) {
    return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " --quiet " + args, dir);
}

// Input files, off the small disk: a few rows, rows whose texts no room left holds, many
// short rows; the bytes of a small and a large object.
class Inputs {
  public:
    Inputs() {
        write("few.csv", 3, 300);
        write("some.csv", 60, 1500);
        write("many.csv", 400, 1500);
        write("rows.csv", 4000, 20);
        write("big.bin", 1, 300000);
        write("small.bin", 1, 20000);
    }
    std::string operator()(const std::string& name) const {
        return zt::shellQuote(dir_.file(name));
    }

  private:
    void write(const std::string& name, uint32_t rows, uint32_t width) {
        std::ofstream out(dir_.file(name), std::ios::binary);
        if (name.ends_with(".bin")) {
            for (uint32_t i = 0; i < width; ++i) out.put(char(i * 7 % 251));
            return;
        }
        out << "NAME,NOTES\n";
        for (uint32_t i = 1; i <= rows; ++i)
            out << "n" << i << "," << std::string(width, char('a' + i % 26)) << "\n";
    }
    zt::TempDir dir_;
};

struct CliCase {
    const char* what;
    // zdbf arguments that make the files the command works on, before the disk fills.
    std::vector<std::string> setup;
    std::string command;
    // zdbf arguments whose output tells the state that must survive (read before and after).
    std::vector<std::string> state;
};

std::vector<CliCase> cliCases(const Inputs& in) {
    std::vector<CliCase> cases;
    for (const char* layout : {"standard", "fpt-memo", "level4", "extended"}) {
        cases.push_back({"import into a table",
                         {"create t.dbf --layout " + std::string(layout) + " NAME:C:10 NOTES:M",
                          "import t.dbf " + in("few.csv")},
                         "import t.dbf " + in("many.csv"),
                         {"export t.dbf --format json", "check t.dbf"}});
    }
    // Plain fields only: the checked records go in blocks.
    cases.push_back({"import into a table of plain fields",
                     {"import --create t.dbf " + in("rows.csv")},
                     "import t.dbf " + in("rows.csv"),
                     {"export t.dbf --format json", "check t.dbf"}});
    cases.push_back({"import --create", {}, "import --create t.dbf " + in("many.csv"), {}});
    cases.push_back({"sort into a new table",
                     {"import --create s.dbf " + in("some.csv")},
                     "sort s.dbf n.dbf --key NAME:desc",
                     {"export s.dbf --format json"}});
    cases.push_back(
        {"sort --force onto a table there already",
         {"import --create s.dbf " + in("some.csv"), "import --create t.dbf " + in("few.csv")},
         "sort s.dbf t.dbf --key NAME:desc --force",
         {"export t.dbf --format json", "check t.dbf", "export s.dbf --format json"}});
    const std::vector<std::string> objectTable = {"create o.dbf NAME:C:10 PIC:O",
                                                  "append o.dbf NAME=a", "append o.dbf NAME=b",
                                                  "object put o.dbf 1 PIC " + in("small.bin")};
    const std::vector<std::string> objects = {"object get o.dbf 1 PIC | md5sum",
                                              "object get o.dbf 2 PIC | md5sum", "check o.dbf"};
    cases.push_back({"object put in place of an object", objectTable,
                     "object put o.dbf 1 PIC " + in("big.bin"), objects});
    cases.push_back({"object put into an empty field", objectTable,
                     "object put o.dbf 2 PIC " + in("big.bin"), objects});
    cases.push_back({"export --format sqlite",
                     {"import --create s.dbf " + in("some.csv")},
                     "export s.dbf --format sqlite -o out.db",
                     {}});
    cases.push_back(
        {"export --format sqlite into a database there already",
         {"import --create s.dbf " + in("some.csv"), "import --create f.dbf " + in("few.csv"),
          "export f.dbf --format sqlite -o out.db"},
         "export s.dbf --format sqlite -o out.db",
         {"sqlite3 out.db .dump"}});
    for (const char* format : {"jsonl", "table"})
        cases.push_back({"export to a text file",
                         {"import --create s.dbf " + in("rows.csv")},
                         "export s.dbf --format " + std::string(format) + " -o out.txt",
                         {}});
    return cases;
}

// The outputs of the state commands: zdbf's, or another program's when the line names one.
std::vector<std::string> stateOf(const CliCase& c, const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& args : c.state) {
        const zt::CommandResult r =
            args.starts_with("sqlite3 ") ? zt::runCommand(args, dir) : zdbf(args, dir);
        out.push_back(std::to_string(r.status) + "\n" + r.out + r.err);
    }
    return out;
}

TEST(FullDiskCli, EveryFailureIsToldAndLeavesTheFilesAsTheyWere) {
    SmallDisk disk(1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here: " << disk.why();
    const Inputs in;
    for (const CliCase& c : cliCases(in)) {
        // No room at all, and room for the command to start.
        for (uint64_t room : {uint64_t(0), uint64_t(48 * 1024)}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(room) + " bytes free");
            disk.clear();
            for (const std::string& args : c.setup) {
                const zt::CommandResult r = zdbf(args, disk.path());
                ASSERT_EQ(r.status, 0) << args << "\n" << r.err;
            }
            const std::vector<std::string> before = stateOf(c, disk.path());
            const std::set<std::string> files = disk.files();
            disk.fill(room);
            const zt::CommandResult r = zdbf(c.command, disk.path());
            disk.unfill();
            EXPECT_NE(r.status, 0) << "a command that could not write answered success";
            EXPECT_TRUE(r.err.find("No space left") != std::string::npos ||
                        r.err.find("disk is full") != std::string::npos)
                << r.err;
            EXPECT_EQ(disk.files(), files) << "the files before and after";
            EXPECT_EQ(stateOf(c, disk.path()), before);
        }
    }
}

}  // namespace
