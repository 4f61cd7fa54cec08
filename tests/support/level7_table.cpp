/*
 * Makes a level-7 table, with a memo file on request, from values encoded by the level7 functions,
 * which tests can also call to get the bytes they expect. The records are put together as strings
 * first, and the field list then gives the record and header lengths that place everything in the
 * file. The bytes of the table are returned as well as written.
 */
#include "level7_table.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#include "little_endian.h"
#include "test_host.h"

namespace zt {

namespace {

std::string big32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

void putBytes(std::vector<uint8_t>& b, size_t at, const std::string& bytes) {
    std::memcpy(b.data() + at, bytes.data(), bytes.size());
}

struct Field {
    const char* name;
    char type;
    uint8_t length, decimals;
};

}  // namespace

// Flipping the sign bit and storing the high byte first makes plain byte order follow numeric
// order: -5 becomes 7F FF FF FB and 1 becomes 80 00 00 01.
std::string level7Integer(int32_t value) {
    return big32(uint32_t(value) ^ 0x80000000u);
}

std::string level7Double(double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    // A negative value has all its bits inverted, so that a larger magnitude sorts lower; any
    // other only gets its top bit set. Thus 1.5 (3FF8...) starts BF F8, and -2.25 (C002...) starts
    // 3F FD and so sorts before it.
    bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t(1) << 63);
    return big32(uint32_t(bits >> 32)) + big32(uint32_t(bits));
}

// The day is a Julian day number and the time counts from midnight: 2460341 and 47655678 are 31
// January 2024, 13:14:15.678.
std::string level7Timestamp(int32_t dayNumber, int32_t millisecond) {
    return level7Integer(dayNumber) + level7Integer(millisecond);
}

// These 52 bytes run from 0 to 255 in steps of 5; the first is zero, so code that treats the data
// as a C string gets nothing.
std::string level7Binary() {
    std::string bytes;
    for (int i = 0; i < 256; i += 5) bytes += char(i);
    return bytes;
}

std::vector<uint8_t> writeLevel7Table(const std::string& stem, bool memo) {
    std::vector<Field> fields = {{"NAME", 'C', 10, 0}, {kLevel7LongName, 'N', 8, 2},
                                 {"DAY", 'D', 8, 0},   {"OK", 'L', 1, 0},
                                 {"CNT", 'I', 4, 0},   {"ID", '+', 4, 0},
                                 {"STAMP", '@', 8, 0}, {"AMOUNT", 'O', 8, 0}};
    if (memo) {
        fields.push_back({"NOTES", 'M', 10, 0});
        fields.push_back({"PIC", 'B', 10, 0});
    }
    const std::string zeros4(4, '\0'), zeros8(8, '\0');
    // Both pads need a text no longer than n, since the unsigned subtraction would wrap.
    auto left = [](std::string s, size_t n) { return s + std::string(n - s.size(), ' '); };
    auto right = [](std::string s, size_t n) { return std::string(n - s.size(), ' ') + s; };
    std::vector<std::string> records = {
        " " + left("alpha", 10) + right("12.50", 8) + "20240131T" + level7Integer(-5) +
            level7Integer(1) + level7Timestamp(2460341, 47655678) + level7Double(1.5),
        " " + left("beta", 10) + right("-3.00", 8) + "19991231F" + level7Integer(2147483647) +
            level7Integer(2) + level7Timestamp(2451544, 0) + level7Double(-2.25),
        " " + std::string(10 + 8 + 8 + 1, ' ') + zeros4 + zeros4 + zeros8 + zeros8,
    };
    // Record 1 has only a text, in block 1, and record 2 only a picture, in block 2; the third
    // leaves both fields blank.
    if (memo) {
        records[0] += "         1" + std::string(10, ' ');
        records[1] += std::string(10, ' ') + "         2";
        records[2] += std::string(20, ' ');
    }
    // The field properties: counts and offsets of none, then a few bytes of their data.
    const std::string properties = std::string(14, '\0') + "\x10\x00PROP";

    // The count starts at 1 for the deletion flag, which gives 52 bytes without the memo fields
    // and 72 with them.
    uint32_t recordLength = 1;
    for (const Field& f : fields) recordLength += f.length;
    const uint32_t headerLength = uint32_t(68 + 48 * fields.size() + 1 + properties.size());
    std::vector<uint8_t> dbf(headerLength + records.size() * recordLength + 1, 0);
    dbf[0] = memo ? 0x8C : 0x04;
    dbf[1] = 124;
    dbf[2] = 12;
    dbf[3] = 24;
    put32(dbf, 4, uint32_t(records.size()));
    put16(dbf, 8, headerLength);
    put16(dbf, 10, recordLength);
    dbf[29] = 0x57;
    putBytes(dbf, 32, "DBWINUS0");
    for (size_t i = 0; i < fields.size(); ++i) {
        const size_t at = 68 + 48 * i;
        putBytes(dbf, at, fields[i].name);
        dbf[at + 32] = uint8_t(fields[i].type);
        dbf[at + 33] = fields[i].length;
        dbf[at + 34] = fields[i].decimals;
        if (fields[i].type == '+') put32(dbf, at + 40, 3);  // the next value to give
    }
    const size_t terminator = 68 + 48 * fields.size();
    dbf[terminator] = 0x0D;
    putBytes(dbf, terminator + 1, properties);
    for (size_t r = 0; r < records.size(); ++r) {
        // A record that does not match the field list would shift or overrun those after it, so it
        // stops the build here.
        if (records[r].size() != recordLength) throw std::logic_error("a record of a wrong length");
        putBytes(dbf, headerLength + r * recordLength, records[r]);
    }
    dbf.back() = 0x1A;
    writeFile(stem + ".dbf", dbf);
    if (!memo) return dbf;

    // Level-4 DBT: the header states 512-byte blocks; the text in block 1 has its 8-byte
    // block header (FF FF 08 00, then its length counting those 8 bytes).
    const std::string blocks[2] = {kLevel7Memo, level7Binary()};
    std::vector<uint8_t> dbt(512 * 3, 0);
    put32(dbt, 0, 3);
    putBytes(dbt, 8, "L7");
    put16(dbt, 20, 512);
    for (size_t i = 0; i < 2; ++i) {
        const size_t at = 512 * (i + 1);
        // The explicit length keeps the zero byte, at which a plain C string would end.
        putBytes(dbt, at, std::string("\xFF\xFF\x08\x00", 4));
        put32(dbt, at + 4, uint32_t(8 + blocks[i].size()));
        putBytes(dbt, at + 8, blocks[i]);
    }
    writeFile(stem + ".dbt", dbt);
    return dbf;
}

}  // namespace zt
