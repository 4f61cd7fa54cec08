// Small tables written byte by byte, so that a test controls every header value, the
// language byte, deletion bytes and the place of each record in the file.
#ifndef ZEPHDBF_TESTS_CURSOR_DBF_IMAGE_H
#define ZEPHDBF_TESTS_CURSOR_DBF_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace image {

struct Column {
    std::string name;
    char type;
    uint8_t len;
    uint8_t dec = 0;
};

struct Table {
    std::vector<Column> columns;
    std::vector<std::string> records;  // whole records, deletion byte first
    uint8_t language = 3;              // 3: ANSI (Windows 1252); 1: OEM (DOS 437)
    uint32_t headerLen = 0;            // 0: 32 bytes per descriptor plus 33
    int32_t recordCount = -1;          // the header's count; -1: the number of records

    uint32_t recordLen() const;
    // A record of the given field texts, each padded with spaces to its field's length.
    std::string record(const std::vector<std::string>& fields, char deletion = ' ') const;
    std::vector<uint8_t> bytes() const;
    void write(const std::string& path) const;
};

// A table NAME C 10, NUM N 4 with n records "R1".."Rn" numbered 1..n.
Table numbered(uint32_t n);

}  // namespace image

#endif
