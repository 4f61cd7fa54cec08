// Hostile headers are refused by open with a recorded error and the file left as it was;
// damaged counts and memo pointers are read safely.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "robust_tables.h"

namespace rt {
namespace {

using Bytes = std::vector<uint8_t>;

struct HostileCase {
    const char* what;
    std::function<void(Bytes&)> damage;
};

// A sound three-record table at path with the damage done to its bytes; the damaged bytes.
Bytes damagedTable(const std::string& path, const std::function<void(Bytes&)>& damage) {
    EXPECT_TRUE(makeTable(path, 3, false));
    Bytes bytes = zt::readFile(path);
    damage(bytes);
    zt::writeFile(path, bytes);
    return bytes;
}

// The descriptor of field i (0-based) starts here.
size_t desc(size_t i) {
    return 32 + 32 * i;
}

TEST(HostileOpen, RefusesImpossibleHeaders) {
    const HostileCase cases[] = {
        {"record length 0", [](Bytes& b) { put16(b, 10, 0); }},
        {"record length below the fields' widths", [](Bytes& b) { put16(b, 10, 5); }},
        {"header length below 32", [](Bytes& b) { put16(b, 8, 20); }},
        {"header length beyond the file", [](Bytes& b) { put16(b, 8, 60000); }},
        {"field length 0", [](Bytes& b) { b[desc(0) + 16] = 0, b[desc(0) + 17] = 0; }},
        {"widths overflowing 16 bits",
         [](Bytes& b) {
             b[desc(0) + 16] = 0xFF, b[desc(0) + 17] = 0xFF;  // C of 65535
             put16(b, 10, (1 + 65535 + 6) & 0xFFFF);          // the wrapped sum
         }},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        zt::TempDir dir;
        const std::string path = dir.file("t.dbf");
        const Bytes bytes = damagedTable(path, c.damage);
        for (bool shared : {false, true}) {
            zrtClearError(nullptr);
            AREA* a = zt::openTable(path, shared);
            EXPECT_EQ(a, nullptr) << (shared ? "shared" : "exclusive");
            zt::closeArea(a);
            const DBFERROR* e = zrtLastError(nullptr);
            EXPECT_NE(e->uiSubCode, 0u) << zrtLastErrorText(nullptr);
            EXPECT_EQ(zt::readFile(path), bytes);
        }
    }
}

// Damage a careful reader can get past: the name is cut at its 11 bytes, and only descriptors
// that lie whole inside the header count. Open may take the table or refuse it; either way it
// reads nothing outside the file and changes nothing.
TEST(HostileOpen, ToleratesOrRefusesOddDescriptors) {
    const HostileCase cases[] = {
        {"name without terminator", [](Bytes& b) { std::memset(&b[desc(0)], 'A', 11); }},
        {"descriptors past the header",
         [](Bytes& b) {
             b[desc(2)] = 'X';           // the terminator gone
             put16(b, 8, desc(1) + 16);  // and the header ends inside the second descriptor
         }},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        zt::TempDir dir;
        const std::string path = dir.file("t.dbf");
        const Bytes bytes = damagedTable(path, c.damage);
        for (bool shared : {false, true}) {
            zrtClearError(nullptr);
            AREA* a = zt::openTable(path, shared);
            if (a == nullptr) {
                EXPECT_NE(zrtLastError(nullptr)->uiSubCode, 0u);
            } else {
                EXPECT_LE(a->uiFieldCount, 2u);
                // Every record counted lies whole inside the file.
                EXPECT_LE(names(a).size(), (bytes.size() - le16(bytes, 8)) / le16(bytes, 10));
                uint8_t name[16] = {};
                zt::call<DBFM_FIELDNAME>(a, SLOT_FIELDNAME, uint32_t(1), name);
                EXPECT_LE(std::strlen(reinterpret_cast<char*>(name)), 11u);
            }
            zt::closeArea(a);
            EXPECT_EQ(zt::readFile(path), bytes);
        }
    }
}

// A header counting far more records than the file holds: shared readers see the records the
// file has; an exclusive open either refuses or reads the same records, never past the file.
TEST(HostileOpen, RecordCountBeyondTheFile) {
    zt::TempDir dir;
    const std::string path = dir.file("t.dbf");
    const Bytes bytes = damagedTable(path, [](Bytes& b) { put32(b, 4, 1000000); });
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        AREA* a = zt::openTable(path, shared);
        if (a == nullptr) {
            EXPECT_FALSE(shared) << zrtLastErrorText(nullptr);
            EXPECT_NE(zrtLastError(nullptr)->uiSubCode, 0u);
            continue;
        }
        uint32_t n = recCount(a);
        EXPECT_LE(n, 3u);
        std::vector<std::string> expected = {"R1", "R2", "R3"};
        expected.resize(n);
        EXPECT_EQ(names(a), expected);
        // Going past the records the file holds is refused or lands at the end, never reads
        // bytes that are not there.
        zt::call<DBFM_ULONG>(a, SLOT_GOTO, uint32_t(500000));
        uint32_t eof = 0;
        zt::call<DBFM_FLAG>(a, SLOT_EOF, &eof);
        EXPECT_NE(eof, 0u);
        zt::closeArea(a);
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_LE(uint64_t(st.st_size), bytes.size() + 1) << "the file grew";
}

// Memo pointers past the memo file read as empty; a text missing its terminator reads up to
// the end of the file.
TEST(HostileOpen, DamagedMemoPointers) {
    zt::TempDir dir;
    const std::string path = dir.file("t.dbf");
    const std::string memo = dir.file("t.dbt");
    ASSERT_TRUE(makeTable(path, 2, true));
    Bytes table = zt::readFile(path);
    const size_t record1 = le16(table, 8);
    const size_t notes = 1 + 10 + 6;
    std::memcpy(&table[record1 + notes], "      9999", 10);
    zt::writeFile(path, table);
    // The second record's text loses its terminator: the file ends right after it.
    Bytes blocks = zt::readFile(memo);
    const size_t record2 = record1 + le16(table, 10);
    const uint32_t block2 =
        std::stoul(std::string(&table[record2 + notes], &table[record2 + notes + 10]));
    const std::string text2 = noteOf(2);
    blocks.resize(size_t(block2) * 512 + text2.size());
    zt::writeFile(memo, blocks);

    AREA* a = zt::openTable(path, true, true);
    ASSERT_NE(a, nullptr) << zrtLastErrorText(nullptr);
    ASSERT_EQ(zt::call<DBFM_ULONG>(a, SLOT_GOTO, uint32_t(1)), 0);
    EXPECT_EQ(zt::getString(a, kNotes), "");
    EXPECT_EQ(trimmed(zt::getString(a, kName)), "R1");
    ASSERT_EQ(zt::call<DBFM_ULONG>(a, SLOT_GOTO, uint32_t(2)), 0);
    EXPECT_EQ(zt::getString(a, kNotes), text2);
    zt::closeArea(a);
    EXPECT_EQ(zt::readFile(path), table);
    EXPECT_EQ(zt::readFile(memo), blocks);
}

}  // namespace
}  // namespace rt
