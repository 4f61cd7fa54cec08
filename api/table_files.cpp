// The files a table consists of, and removing them for a create that replaces a table.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "api/table_state.h"
#include "driver/error_codes.h"
#include "host/runtime.h"
#include "table/format/file_names.h"

namespace zephdbf {

std::vector<std::string> tableFiles(const std::string& path, const std::vector<FieldDef>& fields,
                                    Layout layout) {
    if (layout != Layout::Standard) return otherLayoutFiles(path, fields, layout);
    // The driver's default extension for a name that has none.
    const std::string table = dbf::format::withDefaultExtension(path, ".DBF");
    std::vector<std::string> files{table};
    bool memo = false, objects = false;
    for (const FieldDef& f : fields) {
        memo = memo || f.type == 'M';
        objects = objects || f.type == 'O';
    }
    if (memo) files.push_back(dbf::format::memoFileName(table));
    if (objects) files.push_back(dbf::format::objectStoreName(table));
    // A replaced table's store may be the one of other software, named in the other case.
    if (objects) files.push_back(dbf::format::objectStoreNameInOtherCase(table));
    return files;
}

void removeTableFiles(const std::vector<std::string>& files) {
    // A table another program has open is not taken from under it: its exclusive open is
    // held while the names go, so no one opens the old files meanwhile either.
    struct stat st;
    int32_t held = -1;
    if (::lstat(files[0].c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        DBFERROR error{};
        const char* fullName = nullptr;
        held = zrtFileOpen(files[0].c_str(), "", DBF_O_EXCLUSIVE, &error, &fullName);
        if (held == -1 && error.uiOsCode != EACCES && error.uiOsCode != EPERM) {
            throw Error("cannot replace " + files[0] + ": " +
                            (error.uiOsCode == EBUSY || error.uiOsCode == EAGAIN
                                 ? std::string("it is in use by another program")
                                 : std::strerror(int(error.uiOsCode))),
                        DBF_SUB_CREATE_TABLE, DBF_GEN_CREATE, error.uiOsCode, files[0]);
        }
    }
    // A symbolic link is removed itself; what it points to is never touched.
    for (const std::string& f : files) {
        if (::lstat(f.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (zrtFileRemove(f.c_str()) != 0) {
            const uint32_t os = zrtFileLastError();
            if (held != -1) zrtFileClose(held);
            throw Error("cannot replace " + f + ": " + std::strerror(int(os)), DBF_SUB_CREATE_TABLE,
                        DBF_GEN_CREATE, os, f);
        }
    }
    if (held != -1) zrtFileClose(held);
}

}  // namespace zephdbf
