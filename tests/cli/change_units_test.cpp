// zdbf's append and update land whole or not at all: under a failing disk, while other
// programs read the table, and when the appender is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "support/run_command.h"
#include "support/test_host.h"

namespace {

// Each command runs as a process of its own in a temporary directory, so the tests see only what
// reached the files, the exit status and the output. Steps that must succeed go through `ok`,
// which reports a failure with its arguments but still returns the output.
class ChangeUnitsCli : public ::testing::Test {
  protected:
    std::string zdbf() const { return zt::shellQuote(zt::buildPath("zdbf")) + " --quiet "; }
    zt::CommandResult run(const std::string& args) {
        return zt::runCommand(zdbf() + args, dir.path());
    }
    // Runs zdbf with the size of the files it may write limited to a few blocks, the way a
    // full disk stops a write (the signal that would end the program is ignored).
    zt::CommandResult runOnFullDisk(const std::string& args) {
        // An ignored signal stays ignored in the programs the shell starts, so in zdbf a write
        // past the limit returns an error that it has to handle.
        return zt::runCommand("ulimit -f 3; trap '' XFSZ; " + zdbf() + args, dir.path());
    }
    std::string ok(const std::string& args) {
        auto r = run(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        return r.out;
    }
    zt::TempDir dir;
};

// Longer than the limit of runOnFullDisk in either unit shells use: 3 blocks are 1536 bytes at 512
// each or 3072 at 1024. The short records of the table still fit, so it is the memo that fails.
const std::string kLong(5000, 'x');

TEST_F(ChangeUnitsCli, AnAppendWhoseMemoCannotBeWrittenLeavesNoRecord) {
    ok("create t.dbf NAME:C:10 NOTE:M");
    ok("append t.dbf NAME=first NOTE=short");
    for (const char* mode : {"", "--shared "}) {
        auto r = runOnFullDisk(std::string(mode) + "append t.dbf NAME=second NOTE=" + kLong);
        EXPECT_EQ(r.status, 1) << mode << r.err;
        EXPECT_NE(r.err.find("t.dbt"), std::string::npos) << r.err;
        // Exported with the deleted records, so a half-made record that was merely marked deleted
        // would show as well.
        EXPECT_EQ(ok("export t.dbf --deleted"), "_deleted,NAME,NOTE\r\nfalse,first,short\r\n")
            << mode;
    }
    // Number 2 also shows that the two failed attempts used up no record number.
    EXPECT_EQ(ok("append t.dbf NAME=second NOTE=" + kLong),
              "record 2 appended\n");  // a retry appends once
}

TEST_F(ChangeUnitsCli, AnUpdateWhoseMemoCannotBeWrittenChangesNoField) {
    ok("create t.dbf NAME:C:10 N:N:4 NOTE:M");
    ok("append t.dbf NAME=first N=1 NOTE=short");
    for (const char* mode : {"", "--shared "}) {
        // NAME and N would fit and could be written without trouble. They must stay as they were
        // because the note given with them fails.
        auto r = runOnFullDisk(std::string(mode) + "update t.dbf 1 NAME=changed N=2 NOTE=" + kLong);
        EXPECT_EQ(r.status, 1) << mode << r.err;
        EXPECT_EQ(ok("export t.dbf"), "NAME,N,NOTE\r\nfirst,1,short\r\n") << mode;
    }
}

// Lines of a JSON-lines export whose NAME is blank: a record read before its values.
int blankRecords(const std::string& jsonl) {
    int blank = 0;
    for (size_t at = jsonl.find("\"NAME\":\"\""); at != std::string::npos;
         at = jsonl.find("\"NAME\":\"\"", at + 1))
        ++blank;
    return blank;
}

TEST_F(ChangeUnitsCli, ReadersOfASharedTableNeverSeeAHalfAppendedRecord) {
    ok("create t.dbf NAME:C:10 NOTE:M");
    // A long note keeps each append busy between taking its record number and its close.
    const std::string note = std::string(100000, 'n');
    // The readers run for as long as an appender is left. Each appender counts itself off after
    // its last round even if some appends failed, so the readers' loops end.
    std::atomic<int> appendersLeft{3};
    std::atomic<int> exports{0}, blanks{0}, failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < 30; ++i) {
                auto r = run("--shared append t.dbf NAME=w" + std::to_string(w) + "_" +
                             std::to_string(i) + " NOTE=" + note);
                if (r.status != 0) ++failures;
            }
            --appendersLeft;
        });
    }
    for (int reader = 0; reader < 2; ++reader) {
        threads.emplace_back([&] {
            while (appendersLeft > 0) {
                auto r = run("--shared --readonly export t.dbf --format jsonl --fields NAME");
                // A failed export is tried again and not counted. The check for more than 10
                // exports below makes sure that finding no blanks rests on enough readings.
                if (r.status != 0) continue;
                ++exports;
                blanks += blankRecords(r.out);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GT(exports, 10);
    EXPECT_EQ(blanks, 0) << "in " << exports << " exports";
    const std::string all = ok("export t.dbf --fields NAME");
    EXPECT_EQ(blankRecords(ok("export t.dbf --format jsonl --fields NAME")), 0);
    // One line of field names and 3 * 30 records.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 91);
}

TEST_F(ChangeUnitsCli, SharedAppendersKilledAtRandomPointsLeaveNoHalfFilledRecord) {
    ok("create t.dbf NAME:C:10 NOTE:M");
    const std::string zdbfPath = zt::buildPath("zdbf");
    const std::string table = dir.file("t.dbf");
    const std::string note = "NOTE=" + std::string(50000, 'n');
    // A fixed seed gives the same delays in every run, though the point an append has reached when
    // the signal arrives still varies.
    std::mt19937 random(20260);
    int kills = 0;
    for (int round = 0; round < 60; ++round) {
        const std::string name = "NAME=k" + std::to_string(round);
        // The strings are built before the fork, so the child only redirects its output and starts
        // zdbf. If that start fails, _exit ends the child without running the test program's own
        // cleanup a second time.
        pid_t pid = fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(zdbfPath.c_str(), "zdbf", "--shared", "append", table.c_str(), name.c_str(),
                  note.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // Waits between 0 and 12 milliseconds, to spread the kills from the start of the program
        // onwards.
        usleep(std::uniform_int_distribution<useconds_t>(0, 12000)(random));
        if (::kill(pid, SIGKILL) == 0) ++kills;
        int status = 0;
        // Waits for the child to be gone before the next round, so that no two appenders overlap
        // and no ended process is left uncollected.
        waitpid(pid, &status, 0);
    }
    const std::string all = ok("--shared export t.dbf --deleted --format jsonl");
    EXPECT_EQ(blankRecords(all), 0) << all.substr(0, 2000);
    // Every record holds its whole note.
    size_t records = 0;
    for (size_t at = all.find("\"NAME\""); at != std::string::npos;
         at = all.find("\"NAME\"", at + 1))
        ++records;
    size_t notes = 0;
    // The closing quote ties the match to the end of the note, so a whole note counts once and one
    // cut short does not count.
    const std::string whole = std::string(50000, 'n') + "\"";
    for (size_t at = all.find(whole); at != std::string::npos; at = all.find(whole, at + 1))
        ++notes;
    // The number of records is not compared with the 60 rounds, since a kill may come before the
    // append took effect; what counts is that each name has its note.
    EXPECT_EQ(records, notes);
    EXPECT_GT(kills, 0);
}

}  // namespace
