/*
 * Opens the destination on construction and settles success in finish(), which the caller must
 * reach before destruction for a newly made file to stay.
 */
#include "cli/export_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "cli/new_table_files.h"

namespace zdbf {

ExportOutput::ExportOutput(const std::string& path)
    : path_(path), toStdout_(path.empty() || path == "-") {
    if (toStdout_) return;
    // Asked before open(), which creates the file: afterwards a new file would look like an old
    // one and the destructor would leave it.
    made_ = !fileExists(path);
    file_.open(path, std::ios::binary);
    if (!file_) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

ExportOutput::~ExportOutput() {
    if (!made_ || complete_) return;
    file_.close();
    ::unlink(path_.c_str());
}

void ExportOutput::finish() {
    std::ostream& out = stream();
    out.flush();
    if (!toStdout_) file_.close();  // a close that fails sets the stream's failure too
    if (!out) {
        throw std::runtime_error("cannot write " + (toStdout_ ? "standard output" : path_) + ": " +
                                 std::strerror(errno));
    }
    complete_ = true;
}

}  // namespace zdbf
