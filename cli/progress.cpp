/*
 * Draws a one-line bar on stderr and redraws it in place. ReportedProgress registers a callback
 * with the runtime that makes a new Progress when the stage name changes and passes the counts to
 * step(). A shown bar wipes its line when destroyed, so the end of a stage leaves the terminal
 * line free.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>

namespace zdbf {

Progress::Progress(std::string label, uint64_t total, bool quiet)
    : label_(std::move(label)), total_(total), shown_(!quiet && total > 0 && isatty(2)) {}

Progress::~Progress() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
}

void Progress::step(uint64_t done) {
    if (!shown_) return;
    auto now = std::chrono::steady_clock::now();
    // At most ten redraws a second, but a count at or past the total is drawn whatever the time.
    if (now - last_ < std::chrono::milliseconds(100) && done < total_) return;
    last_ = now;
    int width = 30;
    // 50 of 200 gives int(30 * 0.25) = 7 marks and 23 spaces.
    int filled = int(width * (done > total_ ? 1.0 : double(done) / double(total_)));
    std::fprintf(stderr, "\r%s [%.*s%*s] %llu/%llu", label_.c_str(), filled,
                 "##############################", width - filled, "",
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
    std::fflush(stderr);
}

ReportedProgress::ReportedProgress(zephdbf::Runtime& runtime, bool quiet)
    : runtime_(runtime), quiet_(quiet) {
    runtime_.setProgressHandler([this](const std::string& work, uint64_t done, uint64_t total) {
        // The bar_ test covers a first stage with an empty name, which would equal the initial
        // work_.
        if (work != work_ || !bar_) {
            bar_.reset();  // the last stage's bar goes before the next one's
            bar_ = std::make_unique<Progress>(work, total, quiet_);
            work_ = work;
        }
        bar_->step(done);
    });
}

ReportedProgress::~ReportedProgress() {
    // The handler captured this, so it must not outlive the object.
    runtime_.setProgressHandler(nullptr);
}

}  // namespace zdbf
