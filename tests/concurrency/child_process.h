// A helper program started as a real process, spoken to by lines on its stdin and stdout.
#ifndef ZEPHDBF_TESTS_CONCURRENCY_CHILD_PROCESS_H
#define ZEPHDBF_TESTS_CONCURRENCY_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace conc {

class ChildProcess {
  public:
    // Starts the program (a path) with its arguments; stderr is the test's own.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Sends one line.
    bool say(const std::string& line);
    // The next line the child writes, or "" when it ends or timeoutMs passes first.
    std::string hear(int timeoutMs = 10000);
    // Closes the child's stdin (it sees the end of its input).
    void closeInput();
    // Kills the child with SIGKILL and reaps it.
    void kill();
    // Waits for the end; the exit status (0-255), or 128 + signal, or -1.
    int wait();

  private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
    int status_ = -1;
};

}  // namespace conc

#endif
