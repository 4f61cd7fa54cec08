// A table with a character and two memo fields, made in a temporary folder, with short ways
// to read the bytes of its memo file and the block numbers of its fields.
#ifndef ZEPHDBF_TESTS_STORES_MEMO_TABLE_H
#define ZEPHDBF_TESTS_STORES_MEMO_TABLE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_host.h"

namespace memo {

enum Field : uint32_t { kName, kNotes, kMore };

inline std::vector<zt::FieldSpec> fields() {
    return {{"NAME", 'C', 10}, {"NOTES", 'M'}, {"MORE", 'M'}};
}

inline std::string raw(AREA* lpa, uint32_t index) {
    const DBFAREA* a = zt::dbf(lpa);
    return std::string(reinterpret_cast<const char*>(a->lpRecordBuf + a->lpulFieldOffset[index]),
                       lpa->lpFields[index].uiLen);
}

inline void setRaw(AREA* lpa, uint32_t index, const std::string& bytes) {
    DBFAREA* a = zt::dbf(lpa);
    std::memcpy(a->lpRecordBuf + a->lpulFieldOffset[index], bytes.data(), bytes.size());
}

// The block number a memo field holds (0 when it is blank).
inline uint32_t block(AREA* lpa, uint32_t index) {
    const std::string text = raw(lpa, index);
    return uint32_t(std::strtoul(text.c_str(), nullptr, 10));
}

inline uint32_t nextFree(const std::vector<uint8_t>& dbt) {
    return uint32_t(dbt[0]) | uint32_t(dbt[1]) << 8 | uint32_t(dbt[2]) << 16 |
           uint32_t(dbt[3]) << 24;
}

inline int32_t putBytes(AREA* lpa, uint32_t index, const std::string& bytes) {
    DBFVALUE v{};
    zrtValueString(&v, bytes.data(), uint32_t(bytes.size()));
    const int32_t result = zt::call<DBFM_FIELDVALUE>(lpa, SLOT_PUTVALUE, index, &v);
    zrtValueClear(&v);
    return result;
}

inline uint32_t varLen(AREA* lpa, uint32_t index) {
    uint32_t n = 12345;
    EXPECT_EQ(zt::call<DBFM_VARLEN>(lpa, SLOT_GETVARLEN, index, &n), 0);
    return n;
}

class MemoTable : public ::testing::Test {
  protected:
    void SetUp() override {
        lpa_ = zt::createTable(table_, fields());
        ASSERT_NE(lpa_, nullptr);
        append();
    }
    void TearDown() override {
        if (lpa_) zt::closeArea(lpa_);
    }
    void append() { ASSERT_EQ(zt::call<DBFM_LONG>(lpa_, SLOT_APPEND, int32_t(0)), 0); }
    void reopen() {
        zt::closeArea(lpa_);
        lpa_ = zt::openTable(table_);
        ASSERT_NE(lpa_, nullptr);
    }
    // The memo file after a flush, which brings its header up to date.
    std::vector<uint8_t> dbt() const {
        EXPECT_EQ(zt::call<DBFM_AREA>(lpa_, SLOT_FLUSH), 0);
        return zt::readFile(memoFile_);
    }

    zt::TempDir dir_;
    std::string table_ = dir_.file("notes.dbf");
    std::string memoFile_ = dir_.file("notes.dbt");
    AREA* lpa_ = nullptr;
};

}  // namespace memo

#endif
