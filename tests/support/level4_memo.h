// A small hand-made table whose memo file has the level-4 layout other software writes:
// version byte 0x8B, a header that states its block size, and texts that start FF FF 08 00
// and their length. A level-3 reading of it gives three bytes of garbage per text.
#ifndef ZEPHDBF_TESTS_SUPPORT_LEVEL4_MEMO_H
#define ZEPHDBF_TESTS_SUPPORT_LEVEL4_MEMO_H

#include <cstdint>
#include <string>

namespace zt {

// The texts of its two records (fields NAME C 10 and NOTES M 10).
inline const char* const kLevel4Texts[2] = {"hello from level four", "second text"};

// Writes `stem`.dbf and `stem`.dbt; blockSize is what header bytes 20-21 say (512 or a
// multiple of it), and the table's version byte is `version` (0x8B as other software writes,
// 0x83 for a table whose memo file is level 4 all the same).
void writeLevel4MemoTable(const std::string& stem, uint32_t blockSize = 512,
                          uint8_t version = 0x8B);

}  // namespace zt

#endif
