/*
 * Counts findings first and prints them second, so the totals do not depend on what the line limit
 * or the earlier report holds back.
 */
#include "cli/check_report.h"

#include <ostream>

namespace zdbf::check {

Report::Report(std::ostream& out, const Report* earlier) : out_(out), earlier_(earlier) {}

void Report::problem(const std::string& file, const std::string& text) {
    ++problems_;
    print(file, text);
}

void Report::note(const std::string& file, const std::string& text) {
    print(file, "note: " + text);
}

void Report::change(const std::string& file, const std::string& text) {
    ++changes_;
    print(file, text);
}

void Report::recordProblem(const std::string& file, const std::string& text) {
    ++problems_;
    if (forRecord()) print(file, text);
}

void Report::recordNote(const std::string& file, const std::string& text) {
    if (forRecord()) note(file, text);
}

void Report::finish(const std::string& file) {
    if (recordLinesLeftOut_ == 0) return;
    print(file, std::to_string(recordLinesLeftOut_) + " more findings in records are not shown");
}

// Problems and notes share one allowance: after 60 notes and 50 problems, 100 lines have passed
// and 10 are counted as left out. A line that the earlier report suppresses still uses up a place.
bool Report::forRecord() {
    if (recordLines_ < kRecordLines) {
        ++recordLines_;
        return true;
    }
    ++recordLinesLeftOut_;
    return false;
}

void Report::print(const std::string& file, const std::string& text) {
    std::string line = file + ": " + text;
    // The comparison is on the whole line, so a finding whose numbers changed is printed again.
    // The earlier report must still exist here.
    if (earlier_ != nullptr && earlier_->printed_.count(line) != 0) return;
    out_ << line << "\n";
    printed_.insert(std::move(line));
}

}  // namespace zdbf::check
