// Small tables and probes shared by the generic layer's tests.
#ifndef ZEPHDBF_TESTS_GENERIC_GENERIC_TABLES_H
#define ZEPHDBF_TESTS_GENERIC_GENERIC_TABLES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_host.h"

namespace gt {

using zt::call;

// Appends a record and sets its first (numeric) field.
inline void appendNumber(AREA* lpa, double n) {
    ASSERT_EQ(call<DBFM_LONG>(lpa, SLOT_APPEND, 1), 0);
    ASSERT_EQ(zt::putNumber(lpa, 0, n, 5, 0), 0);
}

// A table of one field NUM N 5 holding 1..count, open exclusively.
inline AREA* numbersTable(const std::string& path, int count) {
    AREA* lpa = zt::createTable(path, {{"NUM", 'N', 5, 0}});
    if (lpa == nullptr) return nullptr;
    for (int i = 1; i <= count; ++i) appendNumber(lpa, i);
    call<DBFM_AREA>(lpa, SLOT_FLUSH);
    return lpa;
}

inline int32_t recno(AREA* lpa) {
    DBFVALUE v{};
    EXPECT_EQ(call<DBFM_VALUE>(lpa, SLOT_RECNO, &v), 0);
    return int32_t(v.ulValue);
}

inline bool flag(AREA* lpa, uint32_t slot) {
    uint32_t f = 0;
    EXPECT_EQ(call<DBFM_FLAG>(lpa, slot, &f), 0);
    return f != 0;
}

inline bool bof(AREA* lpa) {
    return flag(lpa, SLOT_BOF);
}
inline bool eof(AREA* lpa) {
    return flag(lpa, SLOT_EOF);
}

inline void deleteRecord(AREA* lpa, uint32_t n) {
    ASSERT_EQ(call<DBFM_ULONG>(lpa, SLOT_GOTO, n), 0);
    ASSERT_EQ(call<DBFM_AREA>(lpa, SLOT_DELETE), 0);
}

// The record numbers a full forward walk from the top visits.
inline std::vector<int32_t> walkForward(AREA* lpa) {
    std::vector<int32_t> seen;
    EXPECT_EQ(call<DBFM_AREA>(lpa, SLOT_GOTOP), 0);
    while (!eof(lpa) && seen.size() < 1000) {
        seen.push_back(recno(lpa));
        EXPECT_EQ(call<DBFM_LONG>(lpa, SLOT_SKIP, 1), 0);
    }
    return seen;
}

inline std::vector<int32_t> walkBackward(AREA* lpa) {
    std::vector<int32_t> seen;
    EXPECT_EQ(call<DBFM_AREA>(lpa, SLOT_GOBOTTOM), 0);
    while (!bof(lpa) && !eof(lpa) && seen.size() < 1000) {
        seen.push_back(recno(lpa));
        EXPECT_EQ(call<DBFM_LONG>(lpa, SLOT_SKIP, -1), 0);
    }
    return seen;
}

// Keeps the deleted-records setting for the length of a test.
class DeletedSetting {
  public:
    explicit DeletedSetting(bool on) : previous_(zrtSettingSet(ZRT_SET_DELETED, on ? 1 : 0)) {}
    ~DeletedSetting() { zrtSettingSet(ZRT_SET_DELETED, previous_); }

  private:
    uint32_t previous_;
};

// An error handler that counts its calls and answers what it is told.
struct HandlerProbe {
    int calls = 0;
    int32_t answer = 1;
    DBFERROR last{};
    static int32_t handle(AREA*, const DBFERROR* error, void* cargo) {
        auto* self = static_cast<HandlerProbe*>(cargo);
        ++self->calls;
        self->last = *error;
        return self->answer;
    }
};

}  // namespace gt

#endif
