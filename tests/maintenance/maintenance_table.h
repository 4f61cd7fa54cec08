// Tables for the maintenance tests: records named R1, R2, ... with a number and, where asked,
// a memo text, some of them deleted; and short ways to read them back.
#ifndef ZEPHDBF_TESTS_MAINTENANCE_MAINTENANCE_TABLE_H
#define ZEPHDBF_TESTS_MAINTENANCE_MAINTENANCE_TABLE_H

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/test_host.h"

namespace mt {

using zt::call;
using zt::dbf;

enum Field : uint32_t { kName, kNumber, kNotes };

inline std::vector<zt::FieldSpec> fields(bool memo) {
    std::vector<zt::FieldSpec> f = {{"NAME", 'C', 10}, {"NUM", 'N', 6, 1}};
    if (memo) f.push_back({"NOTES", 'M'});
    return f;
}

inline int32_t go(AREA* a, uint32_t n) {
    return call<DBFM_ULONG>(a, SLOT_GOTO, n);
}

inline std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline std::string name(AREA* a, int32_t recNo) {
    go(a, recNo);
    return trimmed(zt::getString(a, kName));
}

inline bool deleted(AREA* a, int32_t recNo) {
    go(a, recNo);
    uint32_t f = 99;
    EXPECT_EQ(call<DBFM_FLAG>(a, SLOT_DELETED, &f), 0);
    return f != 0;
}

// Appends records R1..Rn with NUM = number(i) and, for a memo table, NOTES = "note i"; the
// records of `gone` are deleted.
template <class Number>
void fill(AREA* a, uint32_t n, const std::set<uint32_t>& gone, Number number, bool memo) {
    for (uint32_t i = 1; i <= n; ++i) {
        ASSERT_EQ(call<DBFM_LONG>(a, SLOT_APPEND, int32_t(0)), 0);
        ASSERT_EQ(zt::putString(a, kName, "R" + std::to_string(i)), 0);
        ASSERT_EQ(zt::putNumber(a, kNumber, number(i), 6, 1), 0);
        if (memo) {
            ASSERT_EQ(zt::putString(a, kNotes, "note " + std::to_string(i)), 0);
        }
        if (gone.count(i)) {
            ASSERT_EQ(call<DBFM_AREA>(a, SLOT_DELETE), 0);
        }
    }
}

inline AREA* makeTable(const std::string& path, uint32_t n, const std::set<uint32_t>& gone = {},
                       bool memo = false) {
    AREA* a = zt::createTable(path, fields(memo));
    EXPECT_NE(a, nullptr);
    if (a)
        fill(
            a, n, gone, [](uint32_t i) { return double(i); }, memo);
    return a;
}

inline std::vector<std::string> names(AREA* a) {
    std::vector<std::string> out;
    for (uint32_t i = 1; i <= dbf(a)->ulRecCount; ++i) out.push_back(name(a, int32_t(i)));
    return out;
}

}  // namespace mt

#endif
