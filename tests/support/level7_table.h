// A small hand-made level-7 table, its bytes laid out in the test from the layout's documented
// forms (no software at hand writes the layout): a 68-byte header with a language-driver
// name, 48-byte descriptors with names past 10 bytes, a field-properties area after the
// terminator that the header length counts, and the ordered binary forms of I, +, O and @.
// With a memo file the version byte is 0x8C and the memo file a level-4 DBT.
#ifndef ZEPHDBF_TESTS_SUPPORT_LEVEL7_TABLE_H
#define ZEPHDBF_TESTS_SUPPORT_LEVEL7_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

// The level-7 forms: big-endian with the sign bit flipped, a negative double with all its
// bits inverted, a timestamp as a day number (2000-01-01 is 2451545) and milliseconds.
std::string level7Integer(int32_t value);
std::string level7Double(double value);
std::string level7Timestamp(int32_t dayNumber, int32_t millisecond);

// The long name of the table's second field (31 bytes).
inline const char kLevel7LongName[] = "QUANTITY_WITH_A_LONG_LEVEL7_NAM";
// The memo text of record 1, and the bytes of record 2's binary field (every fifth byte value
// from 0, 0x00 and 0x1A among them).
inline const char kLevel7Memo[] = "hello from level seven";
std::string level7Binary();

// Writes `stem`.dbf (and with `memo`, `stem`.dbt) with three records:
//   1: alpha, 12.50, 2024-01-31, true, -5, 1, 2024-01-31T13:14:15.678, 1.5, kLevel7Memo
//   2: beta, -3.00, 1999-12-31, false, 2147483647, 2, 1999-12-31T00:00:00.000, -2.25, no memo
//   3: blank in every field (the binary ones all zero bytes)
// Fields: NAME C 10, kLevel7LongName N 8.2, DAY D, OK L, CNT I, ID +, STAMP @, AMOUNT O, and
// with `memo` NOTES M (record 1: kLevel7Memo) and PIC B (record 2: level7Binary()), whose
// blocks 1 and 2 of the level-4 DBT hold them. Returns the table file's bytes.
std::vector<uint8_t> writeLevel7Table(const std::string& stem, bool memo);

}  // namespace zt

#endif
