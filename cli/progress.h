// A progress bar on stderr for long work, shown only when stderr is a terminal.
#ifndef ZEPHDBF_CLI_PROGRESS_H
#define ZEPHDBF_CLI_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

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

}  // namespace zdbf

#endif
