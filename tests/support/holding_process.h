// A second program that has a file open: a child process that opens it through the host and
// keeps it open until the object goes, or lets it go by itself a while after the open.
#ifndef ZEPHDBF_TESTS_SUPPORT_HOLDING_PROCESS_H
#define ZEPHDBF_TESTS_SUPPORT_HOLDING_PROCESS_H

#include <sys/types.h>

#include <functional>

namespace zt {

class HoldingProcess {
  public:
    // open runs in the child and returns how to close what it opened, or an empty function
    // when the open failed. closeAfterMs < 0: hold until the object goes.
    explicit HoldingProcess(const std::function<std::function<void()>()>& open,
                            int closeAfterMs = -1);
    ~HoldingProcess();
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    // True once the child has the file open.
    bool holding() const { return holding_; }

  private:
    int ready_[2] = {-1, -1};
    int done_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool holding_ = false;
};

}  // namespace zt

#endif
