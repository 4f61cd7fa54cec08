// Several real programs on one shared table: appends from many at once, record and file locks
// that keep others off, and programs killed while they hold locks.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "table_check.h"
#include "workload.h"

namespace conc {
namespace {

std::string helper(const char* name) {
    return zt::buildPath(name);
}

// Gives each test a fresh, closed table, so that whatever locks it meets come from the programs it
// starts or from its own areas.
class SharedTableOfPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.file("shared.dbf");
        AREA* t = zt::createTable(path_, tableFields());
        ASSERT_NE(t, nullptr);
        zt::closeArea(t);
    }

    std::unique_ptr<ChildProcess> startHolder() {
        auto child = std::make_unique<ChildProcess>(
            std::vector<std::string>{helper("holder_helper"), path_});
        EXPECT_EQ(child->hear(), "ready");
        return child;
    }
    // Returns once the program has the table open but before it appends, as it waits for "go". A
    // count of 0 keeps it appending until it is killed.
    std::unique_ptr<ChildProcess> startAppender(int worker, int count) {
        auto child = std::make_unique<ChildProcess>(
            std::vector<std::string>{helper("appender_helper"), path_, std::to_string(worker),
                                     std::to_string(count), "20000"});
        EXPECT_EQ(child->hear(), "ready");
        return child;
    }
    // Fills records 1..n from this process.
    void addRecords(int n) {
        AREA* t = zt::openTable(path_);
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(zt::call<DBFM_LONG>(t, SLOT_APPEND, 1), 0);
            ASSERT_EQ(zt::putString(t, kName, recordName(0, i)), 0);
        }
        zt::closeArea(t);
    }

    zt::TempDir dir_;
    std::string path_;
};

// Tries a lock and returns whether it was granted, 1 or 0. A refused lock is no failed call: the
// method still returns 0, and only fResult tells. Record number 0 passes an empty item, as the
// file lock does.
uint32_t lockResult(AREA* t, uint32_t method, uint32_t recNo) {
    DBFLOCKINFO info{};
    info.itemId.uiType = recNo ? DBF_T_INTEGER : DBF_T_NIL;
    info.itemId.ulValue = recNo;
    info.uiMethod = method;
    EXPECT_EQ(zt::call<DBFM_LOCK>(t, SLOT_LOCK, &info), 0);
    return info.fResult;
}

using zt::LockTimeout;

class ManyAppenders : public SharedTableOfPrograms, public ::testing::WithParamInterface<int> {};

TEST_P(ManyAppenders, EveryRecordArrivesExactlyOnce) {
    const int programs = GetParam();
    const int each = 200;
    std::vector<std::unique_ptr<ChildProcess>> children;
    // All programs are started before the first "go", so their appends overlap instead of running
    // one after the other.
    for (int w = 1; w <= programs; ++w) children.push_back(startAppender(w, each));
    for (auto& c : children) ASSERT_TRUE(c->say("go"));
    for (auto& c : children) {
        EXPECT_EQ(c->hear(60000), "done");
        EXPECT_EQ(c->wait(), 0);
    }

    const std::vector<StoredRecord> records = checkTable(path_);
    ASSERT_EQ(records.size(), size_t(programs * each));
    std::map<std::string, int> seen;
    for (const StoredRecord& r : records) {
        ++seen[r.name];
        // The record's index within its worker is the number from the fifth character of the name
        // on. Building the name again from worker and index checks both fields against each other.
        const int i = std::stoi(r.name.substr(4));
        EXPECT_EQ(r.name, recordName(r.worker, i));
        EXPECT_EQ(r.memo, memoText(r.worker, i)) << r.name;
    }
    for (int w = 1; w <= programs; ++w) {
        for (int i = 0; i < each; ++i) EXPECT_EQ(seen[recordName(w, i)], 1) << recordName(w, i);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ManyAppenders, ::testing::Values(4, 8));

// Goes through three stages: the lock is refused while the holder has it, granted after a wait
// once the holder lets go, and the holder's change is then visible under the new lock.
TEST_F(SharedTableOfPrograms, ARecordLockKeepsOthersOffThatRecordOnly) {
    addRecords(5);
    auto holder = startHolder();
    ASSERT_TRUE(holder->say("lock 3"));
    ASSERT_EQ(holder->hear(), "ok");

    AREA* t = zt::openTable(path_, true);
    ASSERT_NE(t, nullptr);
    {
        LockTimeout brief(100);
        EXPECT_EQ(lockResult(t, DBF_LOCK_MULTIPLE, 3), 0u);
        ASSERT_EQ(zt::call<DBFM_ULONG>(t, SLOT_GOTO, 3u), 0);
        EXPECT_NE(zt::putString(t, kName, "MINE"), 0) << "go-hot needs the lock";
        // The write to record 3 fails because this area got no lock on it; the sub code tells this
        // failure from others. Record 4, locked next, takes its write.
        EXPECT_EQ(zrtLastError(t)->uiSubCode, 1122u);
        EXPECT_EQ(lockResult(t, DBF_LOCK_MULTIPLE, 4), 1u);
        ASSERT_EQ(zt::call<DBFM_ULONG>(t, SLOT_GOTO, 4u), 0);
        EXPECT_EQ(zt::putString(t, kName, "FOURTH"), 0);
    }

    // The holder changes record 3 and gives it up while this program waits for the lock.
    ASSERT_TRUE(holder->say("put 3 THEIRS"));
    ASSERT_EQ(holder->hear(), "ok");
    // The answer is not read yet, so the lock request below can run while the holder is still
    // unlocking. It is read after the lock is granted; left in the pipe, it would be taken for the
    // answer to "close".
    ASSERT_TRUE(holder->say("unlock"));
    {
        LockTimeout patient(5000);
        EXPECT_EQ(lockResult(t, DBF_LOCK_EXCLUSIVE, 3), 1u);
    }
    EXPECT_EQ(holder->hear(), "ok");
    ASSERT_EQ(zt::call<DBFM_ULONG>(t, SLOT_GOTO, 3u), 0);
    // The field comes back padded to its full width of 10, while checkTable gives names without
    // the padding.
    EXPECT_EQ(zt::getString(t, kName), "THEIRS    ");
    EXPECT_EQ(zt::putString(t, kName, "MINE"), 0);
    zt::closeArea(t);
    ASSERT_TRUE(holder->say("close"));
    EXPECT_EQ(holder->hear(), "ok");
    EXPECT_EQ(holder->wait(), 0);

    const std::vector<StoredRecord> records = checkTable(path_);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[2].name, "MINE");
    EXPECT_EQ(records[3].name, "FOURTH");
}

TEST_F(SharedTableOfPrograms, TheFileLockBlocksAppendsAndRecordLocks) {
    addRecords(2);
    auto holder = startHolder();
    ASSERT_TRUE(holder->say("file"));
    ASSERT_EQ(holder->hear(), "ok");

    AREA* t = zt::openTable(path_, true);
    ASSERT_NE(t, nullptr);
    LockTimeout brief(100);
    EXPECT_EQ(lockResult(t, DBF_LOCK_MULTIPLE, 1), 0u);
    EXPECT_NE(zt::call<DBFM_LONG>(t, SLOT_APPEND, 1), 0);
    EXPECT_EQ(zrtLastError(t)->uiSubCode, 1124u);
    // The refused append must leave the count at 2, with no half-made record behind.
    EXPECT_EQ(zt::dbf(t)->ulRecCount, 2u);

    ASSERT_TRUE(holder->say("append"));  // the holder itself may append under its file lock
    EXPECT_EQ(holder->hear(), "ok");
    ASSERT_TRUE(holder->say("unlock"));
    EXPECT_EQ(holder->hear(), "ok");
    EXPECT_EQ(zt::call<DBFM_LONG>(t, SLOT_APPEND, 1), 0);
    // Two records were there and the holder appended the third, so this one is number 4 only if
    // the append takes in the count the other program left.
    EXPECT_EQ(zt::dbf(t)->ulRecNo, 4u);
    zt::closeArea(t);
    ASSERT_TRUE(holder->say("close"));
    EXPECT_EQ(holder->hear(), "ok");
    EXPECT_EQ(checkTable(path_).size(), 4u);
}

// Commands that leave the holder with locks (and a hot record, a fresh memo) when killed.
struct KillCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* what;
    std::vector<std::string> commands;
};

class KilledHolder : public SharedTableOfPrograms,
                     public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledHolder, LeavesNoLockAndASoundTable) {
    addRecords(4);
    auto holder = startHolder();
    for (const std::string& command : GetParam().commands) {
        ASSERT_TRUE(holder->say(command));
        ASSERT_EQ(holder->hear(), "ok") << command;
    }
    holder->kill();
    // kill has already reaped the child, so this gives the stored status: 128 plus 9, the number
    // of SIGKILL.
    EXPECT_EQ(holder->wait(), 128 + 9);

    AREA* t = zt::openTable(path_, true);
    ASSERT_NE(t, nullptr);
    // With no waiting time, a lock that outlived the holder would show at once as a refusal below.
    LockTimeout none(0);
    EXPECT_EQ(zt::call<DBFM_LONG>(t, SLOT_HEADERLOCK, 0), 0);
    EXPECT_EQ(zt::call<DBFM_LONG>(t, SLOT_HEADERLOCK, 1), 0);
    EXPECT_EQ(lockResult(t, DBF_LOCK_FILE, 0), 1u);
    // The file lock is given up first, so that the loop asks for each record lock on its own.
    EXPECT_EQ(zt::call<DBFM_VALUE>(t, SLOT_UNLOCK, nullptr), 0);
    for (uint32_t n = 1; n <= zt::dbf(t)->ulRecCount; ++n)
        EXPECT_EQ(lockResult(t, DBF_LOCK_MULTIPLE, n), 1u) << n;
    ASSERT_EQ(zt::call<DBFM_LONG>(t, SLOT_APPEND, 1), 0);
    ASSERT_EQ(zt::putString(t, kName, "AFTER"), 0);
    ASSERT_EQ(zt::putString(t, kNote, "written after the kill"), 0);
    zt::closeArea(t);

    const std::vector<StoredRecord> records = checkTable(path_);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().name, "AFTER");
    EXPECT_EQ(records.back().memo, "written after the kill");
    // In the "records" case the holder had put HOT into record 2 without unlocking. The old name
    // is expected here, so the unwritten change has to vanish with the process.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(records[size_t(i)].name, recordName(0, i));
}

// addRecords(4) comes first, so the commands on record 5 concern the one the holder has just
// appended. Each list ends with locks still held, as no command gives them up.
INSTANTIATE_TEST_SUITE_P(
    Holding, KilledHolder,
    ::testing::Values(KillCase{"records", {"lock 2", "lock 4", "memo 4 FRESH", "put 2 HOT"}},
                      KillCase{"file", {"file", "append", "memo 5 FRESH", "put 5 HOT"}},
                      KillCase{"header", {"lock 3", "header"}},
                      KillCase{"append", {"append", "memo 5 FRESH", "header"}}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.what); });

// A program killed in the middle of a stream of appends: the others finish, every record of
// theirs is there once, and the killed one's records are each there at most once.
TEST_F(SharedTableOfPrograms, AppenderKilledAmidOthers) {
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int w = 1; w <= 3; ++w) children.push_back(startAppender(w, 120));
    auto victim = startAppender(9, 0);
    for (auto& c : children) ASSERT_TRUE(c->say("go"));
    ASSERT_TRUE(victim->say("go"));
    for (auto& c : children) {
        EXPECT_EQ(c->hear(60000), "done");
        EXPECT_EQ(c->wait(), 0);
    }
    // Killed only after the others are done, so they had it as a rival for their whole run.
    victim->kill();

    // The victim may die between extending a file and rewriting its header (the table's
    // count, the memo file's next free block); the next shared program that appends a record
    // and a memo settles both.
    AREA* t = zt::openTable(path_, true);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(zt::call<DBFM_LONG>(t, SLOT_APPEND, 1), 0);
    ASSERT_EQ(zt::putString(t, kName, "LAST"), 0);
    ASSERT_EQ(zt::putString(t, kNote, "after the kill"), 0);
    zt::closeArea(t);

    const std::vector<StoredRecord> records = checkTable(path_);
    std::map<std::string, int> seen;
    for (const StoredRecord& r : records) {
        ++seen[r.name];
        // Only finished worker records are compared: names such as "LAST" are shorter, and the
        // victim may have died before it stored a name or a memo.
        if (r.name.size() == 9 && r.name[0] == 'W' && r.memo.size() > 0) {
            EXPECT_EQ(r.memo, memoText(r.worker, std::stoi(r.name.substr(4)))) << r.name;
        }
    }
    for (int w = 1; w <= 3; ++w) {
        for (int i = 0; i < 120; ++i) EXPECT_EQ(seen[recordName(w, i)], 1) << recordName(w, i);
    }
    for (const auto& [name, times] : seen) {
        // The victim's last record may have been appended but not yet named, so records without a
        // name are left out of the count.
        if (!name.empty()) {
            EXPECT_EQ(times, 1) << name;
        }
    }
    EXPECT_EQ(seen["LAST"], 1);
}

}  // namespace
}  // namespace conc
