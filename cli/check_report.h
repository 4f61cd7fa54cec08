// What check finds and what repair changes, printed as it is found, one line each:
// "FILE: text". Problems decide the exit status; notes point at something odd that is no
// fault of the format (a blank record); changes are what a repair wrote.
#ifndef ZEPHDBF_CLI_CHECK_REPORT_H
#define ZEPHDBF_CLI_CHECK_REPORT_H

#include <cstddef>
#include <iosfwd>
#include <set>
#include <string>

namespace zdbf::check {

class Report {
  public:
    // Prints to out; a line that `earlier` printed already is counted but not printed again
    // (a repair's second look at the table repeats what its first found).
    explicit Report(std::ostream& out, const Report* earlier = nullptr);

    void problem(const std::string& file, const std::string& text);
    void note(const std::string& file, const std::string& text);
    void change(const std::string& file, const std::string& text);
    // A problem or note of one record: at most kRecordLines of them are printed, the rest
    // counted, so that a table damaged throughout gives a readable answer.
    void recordProblem(const std::string& file, const std::string& text);
    void recordNote(const std::string& file, const std::string& text);
    // Says how many record lines were left out.
    void finish(const std::string& file);

    size_t problems() const { return problems_; }
    size_t changes() const { return changes_; }

    static constexpr size_t kRecordLines = 100;

  private:
    void print(const std::string& file, const std::string& text);
    bool forRecord();

    std::ostream& out_;
    const Report* earlier_;
    std::set<std::string> printed_;
    size_t problems_ = 0, changes_ = 0, recordLines_ = 0, recordLinesLeftOut_ = 0;
};

}  // namespace zdbf::check

#endif
