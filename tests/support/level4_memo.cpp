/*
 * Builds a memo file and its table byte by byte in memory and writes each out whole. The two
 * records name blocks 1 and 2 in their memo field, so the texts must stand at one and two times
 * the block size.
 */
#include "level4_memo.h"

#include <cstring>
#include <vector>

#include "little_endian.h"
#include "test_host.h"

namespace zt {

namespace {

void putText(std::vector<uint8_t>& b, size_t at, const std::string& text) {
    std::memcpy(b.data() + at, text.data(), text.size());
}

}  // namespace

void writeLevel4MemoTable(const std::string& stem, uint32_t blockSize, uint8_t version) {
    // The memo file: header, then one text a block from block 1 on.
    std::vector<uint8_t> dbt(blockSize * 3, 0);
    put32(dbt, 0, 3);
    putText(dbt, 8, "LEVEL4");
    put16(dbt, 20, blockSize);
    for (uint32_t i = 0; i < 2; ++i) {
        const std::string text = kLevel4Texts[i];
        const size_t at = blockSize * (i + 1);
        dbt[at] = 0xFF;
        dbt[at + 1] = 0xFF;
        dbt[at + 2] = 0x08;
        dbt[at + 3] = 0x00;
        // The length counts the 8 bytes of the block's own head: the 21-byte first text gives 29.
        put32(dbt, at + 4, uint32_t(8 + text.size()));
        putText(dbt, at + 8, text);
        dbt[at + 8 + text.size()] = 0x1A;
        dbt[at + 9 + text.size()] = 0x1A;
    }
    // The file ends right after the second text's two end marks, not at a full block: 1045 bytes
    // with 512-byte blocks.
    dbt.resize(blockSize * 2 + 8 + std::strlen(kLevel4Texts[1]) + 2);
    writeFile(stem + ".dbt", dbt);

    // The table: two fields, two records, header length 32n + 33.
    const uint32_t headerLength = 32 * 3 + 1, recordLength = 1 + 10 + 10;
    std::vector<uint8_t> dbf(headerLength + 2 * recordLength + 1, 0);
    dbf[0] = version;
    dbf[1] = 124;
    dbf[2] = 6;
    dbf[3] = 1;
    put32(dbf, 4, 2);
    put16(dbf, 8, headerLength);
    put16(dbf, 10, recordLength);
    dbf[29] = 0x03;
    const struct {
        const char* name;
        char type;
    } fields[] = {{"NAME", 'C'}, {"NOTES", 'M'}};
    for (size_t f = 0; f < 2; ++f) {
        const size_t at = 32 + 32 * f;
        putText(dbf, at, fields[f].name);
        dbf[at + 11] = uint8_t(fields[f].type);
        dbf[at + 16] = 10;
    }
    dbf[32 * 3] = 0x0D;
    // Each record is 21 characters: the deletion flag, the name padded to 10, and the block number
    // right-aligned in 10.
    putText(dbf, headerLength, " first              1");
    putText(dbf, headerLength + recordLength, " second             2");
    dbf.back() = 0x1A;
    writeFile(stem + ".dbf", dbf);
}

}  // namespace zt
