// Table files made byte by byte for the tests, and short ways to look into open tables.
#ifndef ZEPHDBF_TESTS_TABLE_TABLE_IMAGE_H
#define ZEPHDBF_TESTS_TABLE_TABLE_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_host.h"

namespace timg {

struct Column {
    std::string name;  // written as it stands, up to 11 bytes, without terminator at 11
    char type;
    uint32_t len;  // a C field's length uses bytes 16 and 17
    uint8_t dec = 0;
};

// A table file in the common layout, with each part open to change.
struct Image {
    std::vector<Column> columns;
    std::vector<std::string> records;  // each with its deletion flag first
    uint8_t version = 0x03;
    uint8_t language = 3;
    int64_t headerLen = -1;           // default 32n + 34
    int64_t recordLen = -1;           // default 1 + the sum of the widths
    int64_t count = -1;               // default the number of records
    uint32_t padAfterTerminator = 1;  // bytes after 0x0D before the records (0 gives 32n + 33)

    uint32_t naturalRecordLen() const;
    // The record with the fields' texts padded to their widths, deletion flag first.
    std::string record(const std::vector<std::string>& fields, char flag = ' ') const;
    std::vector<uint8_t> bytes() const;
    void write(const std::string& path) const;
};

// A field's value through get-value as text (C, M) with trailing spaces removed.
std::string text(AREA* lpa, uint32_t index);
// Goes to a record through slot 4.
int32_t go(AREA* lpa, uint32_t recNo);
// Table information of one code as a value (the value word and type code).
DBFVALUE info(AREA* lpa, uint32_t code, DBFVALUE in = DBFVALUE{});
// The text of a string value (empty for a null value word); the value's string is released.
std::string takeText(DBFVALUE& v);
// An error handler that answers 0 (go on) and counts the reports.
int32_t answerZero(AREA*, const DBFERROR*, void* cargo);

}  // namespace timg

#endif
