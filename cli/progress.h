// A progress bar on stderr for long work, shown only when stderr is a terminal.
#ifndef ZEPHDBF_CLI_PROGRESS_H
#define ZEPHDBF_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "zephdbf/zephdbf.hpp"

namespace zdbf {

class Progress {
  public:
    Progress(std::string label, uint64_t total, bool quiet);
    ~Progress();
    void step(uint64_t done);

  private:
    std::string label_;
    uint64_t total_;
    bool shown_;
    std::chrono::steady_clock::time_point last_{};
};

// While it lives, shows the progress that the library's long work (pack, sort) reports: a bar
// for each stage of the work.
class ReportedProgress {
  public:
    ReportedProgress(zephdbf::Runtime& runtime, bool quiet);
    ~ReportedProgress();
    ReportedProgress(const ReportedProgress&) = delete;
    ReportedProgress& operator=(const ReportedProgress&) = delete;

  private:
    zephdbf::Runtime& runtime_;
    bool quiet_;
    std::string work_;
    std::unique_ptr<Progress> bar_;
};

}  // namespace zdbf

#endif
