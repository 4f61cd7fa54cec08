// A program killed at random moments while it appends or packs: the table still opens, zdbf
// check finds only what --repair mends, and afterwards every record counted reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "robust_tables.h"
#include "support/run_command.h"

extern char** environ;

namespace rt {
namespace {

// Starts the crash helper on the table, lets it run for `delay`, then kills it with SIGKILL;
// true when the kill came before the helper ended by itself.
bool runAndKill(const char* mode, const std::string& table, std::chrono::microseconds delay) {
    const std::string helper = zt::buildPath("robust_crash_helper");
    char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(mode),
                    const_cast<char*>(table.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << helper;
        return false;
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << mode << " failed by itself";
    }
    return WIFSIGNALED(status);
}

zt::CommandResult zdbf(const std::string& args) {
    return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " " + args);
}

// The problems zdbf check reports that are not of a kind --repair mends.
std::vector<std::string> unrepairable(const std::string& checkOutput) {
    static const char* const repairable[] = {
        "records, the file holds", "bytes after the last record", "the end-of-file byte is missing",
        "next free block", "no problems found"};
    std::vector<std::string> out;
    std::istringstream lines(checkOutput);
    for (std::string line; std::getline(lines, line);) {
        bool known = false;
        for (const char* kind : repairable) known = known || line.find(kind) != std::string::npos;
        if (!known) out.push_back(line);
    }
    return out;
}

// The kinds of problem check reported, the numbers left out, for the test's output.
std::set<std::string> seenProblems;

void noteProblems(const std::string& table, const std::string& checkOutput) {
    std::istringstream lines(checkOutput);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(table + ": ", 0) == 0) line.erase(0, table.size() + 2);
        std::string kind;
        for (char c : line)
            if (!std::isdigit(static_cast<unsigned char>(c))) kind += c;
        seenProblems.insert(kind);
    }
}

// Checks, repairs and checks again; the check after the repair finds nothing.
void checkAndRepair(const std::string& table) {
    zt::CommandResult check = zdbf("check " + zt::shellQuote(table));
    noteProblems(table, check.out);
    EXPECT_EQ(unrepairable(check.out), std::vector<std::string>{}) << check.out << check.err;
    zt::CommandResult repair = zdbf("check --repair " + zt::shellQuote(table));
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    zt::CommandResult again = zdbf("check " + zt::shellQuote(table));
    EXPECT_EQ(again.status, 0) << check.out << repair.out << again.out << again.err;
}

TEST(Crash, KilledAppenderLeavesARepairableTable) {
    zt::TempDir dir;
    const std::string path = dir.file("t.dbf");
    ASSERT_TRUE(makeTable(path, 1, true));
    std::mt19937 random(20261222);
    uint32_t kills = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto delay = std::chrono::microseconds(20000 + random() % 60000);
        kills += runAndKill("append", path, delay);
        AREA* a = zt::openTable(path);
        ASSERT_NE(a, nullptr) << zrtLastErrorText(nullptr);
        zt::closeArea(a);
        checkAndRepair(path);
        a = zt::openTable(path);
        ASSERT_NE(a, nullptr) << zrtLastErrorText(nullptr);
        const uint32_t n = recCount(a);
        for (uint32_t i = 1; i <= n; ++i) {
            ASSERT_EQ(zt::call<DBFM_LONG>(a, SLOT_GOTO, int32_t(i)), 0);
            const std::string name = trimmed(zt::getString(a, kName));
            const std::string note = zt::getString(a, kNotes);
            // The record being appended when the program died may have been cut short: it
            // is blank, or has its name without its text yet.
            if (name == nameOf(i) && note == noteOf(i)) continue;
            EXPECT_TRUE(name.empty() || (name == nameOf(i) && note.empty()))
                << "record " << i << " of " << n << ": '" << name << "', " << note.size()
                << " bytes of text";
            // It is the last record of its round: the next round appends after it.
        }
        zt::closeArea(a);
    }
    EXPECT_GT(kills, 15u) << "the helper ended before it was killed";
    for (const std::string& kind : seenProblems) std::printf("check found: %s\n", kind.c_str());
    seenProblems.clear();
}

}  // namespace
}  // namespace rt
