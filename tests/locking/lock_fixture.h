// A shared table of ten records opened in two work areas of this process, and short ways to
// ask for and inspect locks.
#ifndef ZEPHDBF_TESTS_LOCKING_LOCK_FIXTURE_H
#define ZEPHDBF_TESTS_LOCKING_LOCK_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/locks/lock_services.h"
#include "support/test_host.h"

namespace locktest {

constexpr uint64_t kCurrent = uint64_t(1) << 40;  // identity "the current record" (type 0)

// Asks for a lock; the result member starts at 77 so that an untouched result shows.
struct LockOutcome {
    int32_t returned;
    uint32_t result;
};
inline LockOutcome lock(AREA* lpa, uint32_t method, uint64_t recNo = kCurrent,
                        uint32_t type = DBF_T_INTEGER) {
    DBFLOCKINFO info{};
    info.itemId.uiType = recNo == kCurrent ? uint32_t(DBF_T_NIL) : type;
    info.itemId.ulValue = recNo == kCurrent ? 0 : recNo;
    info.uiMethod = method;
    info.fResult = 77;
    const int32_t r = zt::call<DBFM_LOCK>(lpa, SLOT_LOCK, &info);
    return {r, info.fResult};
}
inline uint32_t lockResult(AREA* lpa, uint32_t method, uint64_t recNo = kCurrent) {
    return lock(lpa, method, recNo).result;
}
inline int32_t unlockRecord(AREA* lpa, uint32_t recNo) {
    DBFVALUE id{recNo, DBF_T_INTEGER, 0, 0};
    return zt::call<DBFM_VALUE>(lpa, SLOT_UNLOCK, &id);
}
inline int32_t unlockAll(AREA* lpa) {
    return zt::call<DBFM_VALUE>(lpa, SLOT_UNLOCK, nullptr);
}

inline std::vector<uint32_t> held(AREA* lpa) {
    const DBFAREA* a = zt::dbf(lpa);
    if (a->lpulLockList == nullptr) return {};
    return std::vector<uint32_t>(a->lpulLockList, a->lpulLockList + a->uiLockCount);
}

inline int32_t append(AREA* lpa, int32_t release) {
    return zt::call<DBFM_LONG>(lpa, SLOT_APPEND, release);
}
inline int32_t go(AREA* lpa, uint32_t recNo) {
    return zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, recNo);
}

using zt::LockTimeout;

// What a third program sees at one byte: F_UNLCK when free, else the kind of lock on it. It
// asks with open-file-description locks, which conflict with every other lock, classic ones of
// this process too.
class Observer {
  public:
    explicit Observer(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~Observer() {
        if (fd_ >= 0) close(fd_);
    }
    short at(uint64_t offset) const { return probe(offset).l_type; }
    // The process that holds the lock on the byte (-1 for an open-file-description lock).
    pid_t ownerAt(uint64_t offset) const { return probe(offset).l_pid; }

  private:
    struct flock probe(uint64_t offset) const {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = off_t(offset);
        fl.l_len = 1;
        if (fcntl(fd_, F_OFD_GETLK, &fl) != 0) fl.l_type = -1;
        return fl;
    }
    int fd_;
};

// Ten records NAME "R1".."R10" written by an exclusive work area; a and b share the table.
class SharedTable : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.file("locks.dbf");
        AREA* t = zt::createTable(path_, {{"NAME", 'C', 10}, {"NOTE", 'M'}});
        ASSERT_NE(t, nullptr);
        for (int i = 1; i <= 10; ++i) {
            ASSERT_EQ(append(t, 1), 0);
            ASSERT_EQ(zt::putString(t, 0, "R" + std::to_string(i)), 0);
        }
        zt::closeArea(t);
        a_ = zt::openTable(path_, true);
        b_ = zt::openTable(path_, true);
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
    }
    void TearDown() override {
        if (b_) zt::closeArea(b_);
        if (a_) zt::closeArea(a_);
    }

    LockTimeout noWaiting_{0};  // refusals answer at once
    zt::TempDir dir_;
    std::string path_;
    AREA* a_ = nullptr;
    AREA* b_ = nullptr;
};

}  // namespace locktest

#endif
