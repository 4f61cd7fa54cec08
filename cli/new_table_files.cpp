/*
 * Lists the files that belong to a table and notes which are absent before a command creates it,
 * so that cleaning up after a failure deletes only those.
 */
#include "cli/new_table_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "table/format/file_names.h"

namespace zdbf {

namespace fmt = dbf::format;

bool fileExists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as present.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> sideFiles(const std::string& table) {
    // takeNames indexes this list, so the order is fixed: each other-case name follows its twin.
    return {table, fmt::memoFileName(table), fmt::memoFileNameInOtherCase(table),
            fmt::objectStoreName(table), fmt::objectStoreNameInOtherCase(table)};
}

NewTableFiles::NewTableFiles(const std::string& name) {
    const std::string table = fmt::withDefaultExtension(name, ".DBF");
    for (const std::string& file : sideFiles(table))
        if (!fileExists(file)) absent_.push_back(file);
}

void NewTableFiles::removeMade() const {
    for (const std::string& file : absent_) ::unlink(file.c_str());
}

}  // namespace zdbf
