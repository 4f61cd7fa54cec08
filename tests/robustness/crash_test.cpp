// A program killed at random moments while it appends or packs: the table still opens, zdbf
// check finds only what --repair mends, and afterwards every record counted reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "pack_tables.h"
#include "robust_tables.h"
#include "support/run_command.h"

extern char** environ;

namespace rt {
namespace {

// Starts a program and kills it with SIGKILL `delay` after `startsClock` first holds (at once
// without it) unless it ended before; true when it was killed.
bool spawnAndKill(const std::vector<std::string>& args, std::chrono::microseconds delay,
                  const std::function<bool()>& startsClock = {}) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << args[0];
        return false;
    }
    int status = 0;
    std::optional<std::chrono::steady_clock::time_point> end;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (!end && (!startsClock || startsClock())) end = now + delay;
        if (end && now >= *end) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << args[0] << " failed by itself";
    }
    return WIFSIGNALED(status);
}

// Starts the crash helper on the table and kills it after `delay` unless it ended by itself
// before; true when it was killed.
bool runAndKill(const char* mode, const std::string& table, std::chrono::microseconds delay) {
    return spawnAndKill({zt::buildPath("robust_crash_helper"), mode, table}, delay);
}

zt::CommandResult zdbf(const std::string& args) {
    return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " " + args);
}

// The problems zdbf check reports that are not of a kind --repair mends.
std::vector<std::string> unrepairable(const std::string& checkOutput) {
    static const char* const repairable[] = {
        "records, the file holds", "bytes after the last record", "the end-of-file byte is missing",
        "next free block",         "no problems found",           ": note: "};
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

// Checks, repairs and checks again. A killed exclusive appender leaves only what --repair
// mends: a count behind the records the file holds, the end-of-file byte missing or not yet
// written where it belongs, the memo file's next free block behind its end. After the repair
// check finds nothing.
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
            ASSERT_EQ(zt::call<DBFM_ULONG>(a, SLOT_GOTO, uint32_t(i)), 0);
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

// An exclusive flush stopped after the cache wrote its pages, before the cut of the file (a
// failing cut here, as a kill at that moment): the last page went out whole, zeros after the
// records. Repair mends what that leaves, and every record appended is there.
TEST(Crash, FlushStoppedBeforeItsCutLeavesWhatRepairMends) {
    zt::TempDir dir, stopped;
    const std::string path = dir.file("t.dbf"), copy = stopped.file("t.dbf");
    ASSERT_TRUE(makeTable(path, 3, false));
    AREA* a = zt::openTable(path);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(append(a, 4, 60, false));
    zrtFaultInject("size", 1, EIO);
    EXPECT_NE(zt::call<DBFM_AREA>(a, SLOT_FLUSH), 0);
    zrtFaultInject("size", 0, 0);
    zt::writeFile(copy, zt::readFile(path));  // what the disk held when the flush stopped
    zt::closeArea(a);
    const std::vector<uint8_t> left = zt::readFile(copy);
    const size_t end = le16(left, 8) + size_t(60) * le16(left, 10);
    ASSERT_GT(left.size(), end + le16(left, 10)) << "the stopped flush left no page's zeros";

    zt::CommandResult repair = zdbf("check --repair " + zt::shellQuote(copy));
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    zt::CommandResult again = zdbf("check " + zt::shellQuote(copy));
    EXPECT_EQ(again.status, 0) << again.out;
    a = zt::openTable(copy);
    ASSERT_NE(a, nullptr) << zrtLastErrorText(nullptr);
    std::vector<std::string> expected;
    for (uint32_t i = 1; i <= 60; ++i) expected.push_back(nameOf(i));
    EXPECT_EQ(names(a), expected);
    zt::closeArea(a);
}

// An exclusive program storing objects, killed between the commits of its object store: the
// records it flushed name objects the store never got. They read as holding no object, and
// the objects stored after them take other numbers, so no record reads another's object.
TEST(Crash, KilledObjectWriterLeavesNoNumberToShare) {
    zt::TempDir dir;
    const std::string path = dir.file("t.dbf");
    AREA* a = zt::createTable(path, objectFields());
    ASSERT_NE(a, nullptr);
    zt::closeArea(a);
    std::mt19937 random(20261225);
    uint32_t kills = 0, lost = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        kills += runAndKill("objects", path, std::chrono::microseconds(20000 + random() % 50000));
        a = zt::openTable(path);
        ASSERT_NE(a, nullptr) << zrtLastErrorText(nullptr);
        lost = 0;
        std::map<std::string, uint32_t> owner;  // object number -> the record that names it
        for (uint32_t i = 1; i <= recCount(a); ++i) {
            ASSERT_EQ(zt::call<DBFM_ULONG>(a, SLOT_GOTO, i), 0);
            uint8_t* record = nullptr;
            ASSERT_EQ(zt::call<DBFM_GETREC>(a, SLOT_GETREC, &record), 0);
            const std::string number(
                reinterpret_cast<char*>(record) + zt::dbf(a)->lpulFieldOffset[kPicture], 10);
            if (number != std::string(10, ' ')) {
                auto [at, fresh] = owner.emplace(number, i);
                EXPECT_TRUE(fresh)
                    << "records " << at->second << " and " << i << " both name object" << number;
            }
            const std::string object = objectIn(a, kPicture);
            lost += object.empty();
            // The last record of a round may have been cut short before its object.
            if (object.empty()) continue;
            EXPECT_EQ(trimmed(zt::getString(a, kName)), nameOf(i));
            EXPECT_EQ(object, objectOf(i)) << "record " << i;
        }
        zt::closeArea(a);
    }
    EXPECT_GT(kills, 6u) << "the helper ended before it was killed";
    a = zt::openTable(path);
    std::printf("%u kills of an object writer: %u of %u records left without their object\n", kills,
                lost, recCount(a));
    zt::closeArea(a);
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

// The number of kills of the loop below; ZEPHDBF_PACK_KILLS asks for more.
int packKills() {
    const char* asked = std::getenv("ZEPHDBF_PACK_KILLS");
    return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 10;
}

// zdbf pack killed at random moments, and at times the pack that completes it killed too:
// afterwards the table is as before or exactly the packed table (the kept records in order,
// each once, no mark, nothing after them), and no journal is left.
TEST(Crash, KilledPackIsCompletedToExactlyThePackedRecords) {
    zt::TempDir dir;
    const std::string path = dir.file("t.dbf"), journal = path + "-pack";
    // Few records deleted at first (each block of the pack overwrites records it has not
    // looked at yet), then every other one.
    const std::vector<uint8_t> base = wideTable(
        path, 3000, [](uint32_t i) { return i == 1 || (i < 1200 ? i % 40 == 0 : i % 2 == 0); });
    ASSERT_FALSE(base.empty());
    const std::string zdbfPath = zt::buildPath("zdbf");
    const std::vector<std::string> pack = {zdbfPath, "pack", path};

    auto started = std::chrono::steady_clock::now();
    ASSERT_FALSE(spawnAndKill(pack, std::chrono::seconds(60)));
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(judgePack(base, zt::readFile(path)).packed);

    std::mt19937 random(20261224);
    const int rounds = packKills();
    uint32_t kills = 0, interrupted = 0, recoveries = 0, recoveriesKilled = 0, undone = 0;
    size_t lost = 0, doubled = 0;
    // The mark on the disk: the journal is made and the pass is under way.
    const auto markOnDisk = [&path] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        uint8_t mark = 0;
        const bool read = fd >= 0 && ::pread(fd, &mark, 1, 14) == 1;
        if (fd >= 0) ::close(fd);
        return read && mark == 1;
    };
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        zt::writeFile(path, base);
        // Kills at random from the start meet every step, the journal's making among them, but
        // the first pack's time says little of the later ones' on a loaded machine. So every
        // other round counts its delay from the moment the mark is on the disk, and every
        // fourth kills there at once: those fall inside the pass whatever the load.
        const bool aimed = round % 2 == 1;
        const int64_t span = round % 4 == 3 ? 0 : whole.count();
        const auto delay = std::chrono::microseconds(random() % (span + 1));
        kills += spawnAndKill(pack, delay, aimed ? markOnDisk : std::function<bool()>{});
        const int way = round / 2 % 4;
        // A journal beside a table without the mark is one of a pack that had not begun or
        // had ended: the next open removes it.
        const bool leftOver = fileExists(journal);
        const bool pending = leftOver && zt::readFile(path)[14] == 1;
        interrupted += pending;
        if (leftOver) {
            zt::CommandResult check = zdbf("check " + zt::shellQuote(path));
            EXPECT_EQ(check.status, pending ? 1 : 0) << check.out;
            // The pack that completes it is cut short too now and then.
            if (round % 3 == 1) {
                const auto again = std::chrono::microseconds(random() % (whole.count() + 1));
                recoveriesKilled += spawnAndKill(pack, again);
            }
            if (way == 0) {
                zt::CommandResult r = zdbf("pack " + zt::shellQuote(path));
                EXPECT_EQ(r.status, 0) << r.err;
            } else if (way == 2) {
                zt::CommandResult r = zdbf("check --repair " + zt::shellQuote(path));
                EXPECT_EQ(r.status, 0) << r.out << r.err;
            } else {
                AREA* a = zt::openTable(path);
                ASSERT_NE(a, nullptr) << zrtLastErrorText(nullptr);
                zt::closeArea(a);
            }
            recoveries += pending && !fileExists(journal);
        }
        EXPECT_FALSE(fileExists(journal)) << "left after way " << way;
        const PackOutcome o = judgePack(base, zt::readFile(path));
        EXPECT_TRUE(o.before || o.packed) << o.why;
        // A pack interrupted before its first entry had moved no record: it is undone.
        if (pending) undone += o.before;
        lost += o.lost;
        doubled += o.doubled;
    }
    std::printf(
        "pack of %u records (%lld us) killed %u times in %d rounds: %u interrupted with the "
        "mark and the journal on the disk, %u recoveries (%u of them killed once more "
        "first; %u undone, as no record had moved); records lost %zu, doubled %zu\n",
        3000u, static_cast<long long>(whole.count()), kills, rounds, interrupted, recoveries,
        recoveriesKilled, undone, lost, doubled);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(doubled, 0u);
    EXPECT_GT(interrupted, 0u) << "no kill fell inside the pack";
}

}  // namespace
}  // namespace rt
