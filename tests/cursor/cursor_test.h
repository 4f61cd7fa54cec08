// Short ways for the cursor tests to open tables, move, lock and look at a work area.
#ifndef ZEPHDBF_TESTS_CURSOR_CURSOR_TEST_H
#define ZEPHDBF_TESTS_CURSOR_CURSOR_TEST_H

#include <gtest/gtest.h>

#include <string>

#include "dbf_image.h"
#include "support/test_host.h"

namespace ct {

using zt::call;
using zt::dbf;

// Writes the image as T.DBF in the folder and opens it.
inline AREA* open(const zt::TempDir& dir, const image::Table& t, bool shared = false,
                  bool readOnly = false, const std::string& name = "T.DBF") {
    t.write(dir.file(name));
    AREA* a = zt::openTable(dir.file(name), shared, readOnly);
    EXPECT_NE(a, nullptr) << "open of " << name;
    return a;
}

inline int32_t go(AREA* a, uint32_t n) {
    return call<DBFM_ULONG>(a, SLOT_GOTO, n);
}
inline int32_t skip(AREA* a, int32_t n) {
    return call<DBFM_LONG>(a, SLOT_SKIP, n);
}
inline int32_t goCold(AREA* a) {
    return call<DBFM_AREA>(a, SLOT_GOCOLD);
}
inline int32_t goHot(AREA* a) {
    return call<DBFM_AREA>(a, SLOT_GOHOT);
}

inline int32_t recno(AREA* a) {
    DBFVALUE v{};
    EXPECT_EQ(call<DBFM_VALUE>(a, SLOT_RECNO, &v), 0);
    EXPECT_EQ(v.uiType, uint32_t(DBF_T_INTEGER));
    return int32_t(v.ulValue);
}

inline uint32_t flag(AREA* a, uint32_t slot) {
    uint32_t f = 99;
    EXPECT_EQ(call<DBFM_FLAG>(a, slot, &f), 0);
    return f;
}

// The record buffer as text (the driver's own bytes, deletion byte first).
inline std::string buffer(AREA* a) {
    return std::string(reinterpret_cast<char*>(dbf(a)->lpRecordBuf), dbf(a)->uiRecordLen);
}

// Makes the buffer hold the current record, through get-record.
inline std::string loaded(AREA* a) {
    uint8_t* bytes = nullptr;
    EXPECT_EQ(call<DBFM_GETREC>(a, SLOT_GETREC, &bytes), 0);
    return bytes ? std::string(reinterpret_cast<char*>(bytes), dbf(a)->uiRecordLen) : std::string();
}

inline bool lockFile(AREA* a) {
    DBFLOCKINFO info{};
    info.uiMethod = DBF_LOCK_FILE;
    EXPECT_EQ(call<DBFM_LOCK>(a, SLOT_LOCK, &info), 0);
    return info.fResult != 0;
}

inline bool lockRecord(AREA* a, uint32_t recNo) {
    DBFLOCKINFO info{};
    info.itemId.uiType = DBF_T_INTEGER;
    info.itemId.ulValue = recNo;
    info.uiMethod = DBF_LOCK_MULTIPLE;
    EXPECT_EQ(call<DBFM_LOCK>(a, SLOT_LOCK, &info), 0);
    return info.fResult != 0;
}

// The codes of the last error reported on the work area.
inline std::pair<uint32_t, uint32_t> lastCodes(AREA* a) {
    const DBFERROR* e = zrtLastError(a);
    return {e->uiSubCode, e->uiGenCode};
}

// The bytes of record n in a table file on disk.
inline std::string recordOnDisk(const std::string& path, const image::Table& t, uint32_t n) {
    const std::vector<uint8_t> file = zt::readFile(path);
    const uint32_t hlen = t.headerLen ? t.headerLen : 32 + 32 * uint32_t(t.columns.size()) + 1;
    const size_t at = hlen + size_t(n - 1) * t.recordLen();
    if (file.size() < at + t.recordLen()) return std::string();
    return std::string(file.begin() + at, file.begin() + at + t.recordLen());
}

}  // namespace ct

#endif
