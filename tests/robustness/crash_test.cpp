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
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "robust_tables.h"
#include "support/run_command.h"

extern char** environ;

namespace rt {
namespace {

// Starts the crash helper on the table and kills it with SIGKILL after `delay` unless it ended
// by itself before; true when it was killed.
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
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + delay;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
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
        // Every record flushed before the kill is there.
        const std::vector<uint8_t> flushed = zt::readFile(path + ".flushed");
        const uint32_t safe =
            flushed.empty() ? 0 : uint32_t(std::stoul(std::string(flushed.begin(), flushed.end())));
        EXPECT_GE(n, safe);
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
    AREA* a = zt::openTable(path);
    std::printf("%u records appended in 20 runs\n", recCount(a));
    zt::closeArea(a);
    for (const std::string& kind : seenProblems) std::printf("check found: %s\n", kind.c_str());
    seenProblems.clear();
}

// A repair that cannot mend everything says so: a memo pointer past the memo file is not
// among what --repair mends, so the table is still not sound afterwards.
TEST(Crash, RepairReportsWhatItCannotMend) {
    zt::TempDir dir;
    const std::string path = dir.file("t.dbf");
    ASSERT_TRUE(makeTable(path, 2, true));
    std::vector<uint8_t> bytes = zt::readFile(path);
    const size_t notes = le16(bytes, 8) + 1 + 10 + 6;
    std::memcpy(&bytes[notes], "      9999", 10);
    zt::writeFile(path, bytes);
    zt::CommandResult repair = zdbf("check --repair " + zt::shellQuote(path));
    zt::CommandResult again = zdbf("check " + zt::shellQuote(path));
    EXPECT_NE(again.status, 0) << again.out;
    EXPECT_NE(repair.status, 0) << "a repair that left a problem answered success:\n" << repair.out;
}

// The unit in which the host's cache writes a table back.
constexpr size_t kCachePage = 1024;

// A pack killed part way. Pack moves the kept records forward in place, so a pack cut short
// leaves the old record count with each place holding its old record or the one moved there
// (a stale tail, in which kept records already moved appear a second time, and at most torn
// records across cache pages); no kept record is lost, and the table carries the mark of a
// change under way, which check reports.
TEST(Crash, KilledPackLosesNoKeptRecord) {
    zt::TempDir dir;
    const std::string base = dir.file("base.dbf");
    const uint32_t n = 40000;
    {
        AREA* a = zt::createTable(base, fields(false));
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(append(a, 1, n, false));
        for (uint32_t i = 2; i <= n; i += 2) {
            zt::call<DBFM_LONG>(a, SLOT_GOTO, int32_t(i));
            zt::call<DBFM_AREA>(a, SLOT_DELETE);
        }
        zt::closeArea(a);
    }
    const std::vector<uint8_t> baseBytes = zt::readFile(base);
    Content original;
    {
        AREA* a = zt::openTable(base);
        original = contentOf(a, false);
        zt::closeArea(a);
    }
    Content kept;
    for (const Rec& r : original)
        if (!r.deleted) kept.push_back(r);

    // How long a whole pack takes, so that the kills fall inside it.
    const std::string path = dir.file("t.dbf");
    zt::writeFile(path, baseBytes);
    auto started = std::chrono::steady_clock::now();
    ASSERT_FALSE(runAndKill("pack", path, std::chrono::seconds(30)));
    auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    std::printf("a whole pack of %u records takes %lld us\n", n,
                static_cast<long long>(whole.count()));

    std::mt19937 random(1222);
    uint32_t cut = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        zt::writeFile(path, baseBytes);
        auto delay = std::chrono::microseconds(random() % (whole.count() + 1));
        cut += runAndKill("pack", path, delay);
        zt::CommandResult check = zdbf("check " + zt::shellQuote(path));
        const bool marked = check.out.find("in the middle of a change") != std::string::npos;
        AREA* a = zt::openTable(path);
        ASSERT_NE(a, nullptr) << zrtLastErrorText(nullptr);
        Content after = contentOf(a, false);
        zt::closeArea(a);
        const bool done = after == kept;
        // A pack cut short after it began to move records is recognised by check, and is not
        // something repair mends; a pack that ended, or never moved a record, leaves a table
        // that check and repair accept.
        if (!done && after != original) {
            EXPECT_TRUE(marked) << check.out;
        }
        if (marked) {
            EXPECT_EQ(check.status, 1) << check.out;
            EXPECT_FALSE(done);
        } else {
            checkAndRepair(path);
        }
        // Each place holds its old record or the one pack moved there; pages reach the disk in
        // any order, so a record that straddles two pages can be torn: half old, half moved.
        size_t moved = 0, old = 0, torn = 0;
        ASSERT_TRUE(after.size() == kept.size() || after.size() == original.size())
            << after.size() << " records";
        for (size_t i = 0; i < after.size(); ++i) {
            if (i < kept.size() && after[i] == kept[i]) {
                ++moved;
            } else if (after[i] == original[i]) {
                ++old;
            } else {
                ++torn;
                const size_t start = le16(baseBytes, 8) + i * le16(baseBytes, 10);
                const size_t end = start + le16(baseBytes, 10);
                EXPECT_NE(start / kCachePage, (end - 1) / kCachePage)
                    << "record " << i + 1 << " is neither its old nor its moved self: '"
                    << after[i].name << "'";
            }
        }
        // No kept record is lost, and none is deleted.
        std::set<std::string> live;
        for (const Rec& r : after)
            if (!r.deleted) live.insert(r.name);
        size_t lost = 0;
        for (const Rec& r : kept) lost += live.count(r.name) == 0;
        EXPECT_EQ(lost, 0u);
        std::printf("pack killed after %lld us: %s%zu records, %zu moved, %zu old, %zu torn\n",
                    static_cast<long long>(delay.count()), done ? "complete, " : "", after.size(),
                    moved, old, torn);
    }
    EXPECT_GT(cut, 5u) << "the kills came after the pack had ended";
    for (const std::string& kind : seenProblems) std::printf("check found: %s\n", kind.c_str());
    seenProblems.clear();
}

}  // namespace
}  // namespace rt
