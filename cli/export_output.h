// Where an export writes its text: a file, or standard output ("" or "-"). A file the export
// makes goes again unless the export completes, so that no half file is left to pass for the
// whole export.
#ifndef ZEPHDBF_CLI_EXPORT_OUTPUT_H
#define ZEPHDBF_CLI_EXPORT_OUTPUT_H

#include <fstream>
#include <iostream>
#include <string>

namespace zdbf {

class ExportOutput {
  public:
    // Throws std::runtime_error when the file cannot be opened for writing.
    explicit ExportOutput(const std::string& path);
    ~ExportOutput();
    ExportOutput(const ExportOutput&) = delete;
    ExportOutput& operator=(const ExportOutput&) = delete;

    std::ostream& stream() { return toStdout_ ? std::cout : file_; }
    // Flushes and closes the file; throws std::runtime_error when a write or the close failed.
    void finish();

  private:
    std::string path_;
    bool toStdout_;
    bool made_ = false;
    bool complete_ = false;
    std::ofstream file_;
};

}  // namespace zdbf

#endif
