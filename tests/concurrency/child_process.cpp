/*
 * Starts a program with its stdin and stdout tied to two pipes and exchanges lines with it. The
 * constructor keeps one end of each pipe; text read beyond the current line waits in pending_ for
 * the next call of hear. A child is reaped once, and status_ then holds its result, so kill and
 * wait may be called again in any order.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace conc {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of other children. A stray copy of the write end there
    // would keep this child from seeing the end of its input.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // If the start fails, pid_ stays -1, and started, kill and wait go by that.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held out[1] itself, read would never report
    // the end of the child's output.
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && status_ < 0) kill();
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
}

bool ChildProcess::say(const std::string& line) {
    if (toChild_ < 0) return false;
    const std::string text = line + "\n";
    return write(toChild_, text.data(), text.size()) == ssize_t(text.size());
}

std::string ChildProcess::hear(int timeoutMs) {
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        struct pollfd p {
            fromChild_, POLLIN, 0
        };
        const int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return "";
        char buf[512];
        const ssize_t got = read(fromChild_, buf, sizeof buf);
        if (got <= 0) return "";
        pending_.append(buf, size_t(got));
    }
}

void ChildProcess::closeInput() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
}

void ChildProcess::kill() {
    if (pid_ <= 0 || status_ >= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    // Once reaped, the process id may belong to another process, so the stored status is given and
    // the id is not used again.
    if (status_ >= 0) return status_;
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

}  // namespace conc
