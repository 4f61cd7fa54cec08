// A command never writes to a file it reads, or to a file of a table it works on.
#include <sys/stat.h>

#include "cli/commands.h"
#include "table/format/file_names.h"

namespace zdbf {
namespace {

struct Identity {
    dev_t device;
    ino_t inode;
};

// The file's identity (links followed), or nothing when there is no such file.
std::optional<Identity> identityOf(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

}  // namespace

void refuseOwnFile(const std::string& file, const std::string& table) {
    if (file.empty() || file == "-") return;
    const std::optional<Identity> target = identityOf(file);
    if (!target) return;  // a new file is nobody's
    // Compared by device and inode: a link, another spelling or another case of a name
    // reaches the same file.
    const struct {
        std::string path;
        const char* role;
    } owned[] = {{table, "the table"},
                 {dbf::format::memoFileName(table), "the memo file of"},
                 {dbf::format::memoFileNameInOtherCase(table), "the memo file of"},
                 {dbf::format::objectStoreName(table), "the object store of"},
                 {dbf::format::objectStoreNameInOtherCase(table), "the object store of"}};
    for (const auto& f : owned) {
        const std::optional<Identity> id = identityOf(f.path);
        if (id && id->device == target->device && id->inode == target->inode) {
            const std::string what = f.path == table ? std::string("the table itself")
                                                     : f.role + std::string(" ") + table;
            throw std::runtime_error(file + " is " + what +
                                     "; zdbf does not write to a file it works on (nothing was "
                                     "written)");
        }
    }
}

}  // namespace zdbf
