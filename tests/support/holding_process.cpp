/*
 * Forks a child that opens the file and reports "y" or "n" through one pipe, which the constructor
 * waits for, so holding() is settled when it returns. The child then sleeps or waits on the second
 * pipe, until the destructor writes a byte there and reaps it.
 */
#include "holding_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zt {

HoldingProcess::HoldingProcess(const std::function<std::function<void()>()>& open,
                               int closeAfterMs) {
    if (pipe(ready_) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        std::function<void()> close = open();
        char byte = close ? 'y' : 'n';
        (void)!write(ready_[1], &byte, 1);
        if (closeAfterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(closeAfterMs));
        } else {
            (void)!read(done_[0], &byte, 1);
        }
        if (close) close();
        // _exit skips the exit handlers and stream flushes inherited from the test program.
        _exit(close ? 0 : 1);
    }
    char byte = 0;
    holding_ = pid_ > 0 && read(ready_[0], &byte, 1) == 1 && byte == 'y';
}

HoldingProcess::~HoldingProcess() {
    char byte = 'x';
    if (done_[1] >= 0) (void)!write(done_[1], &byte, 1);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) {
        if (fd >= 0) close(fd);
    }
}

}  // namespace zt
