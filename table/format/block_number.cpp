#include "table/format/block_number.h"

#include "table/format/coding.h"

namespace dbf::format {

namespace {
constexpr uint32_t kNumberWidth = 10;
constexpr uint32_t kBinaryWidth = 4;
}  // namespace

uint32_t readBlockNumber(const uint8_t* field, uint32_t len) {
    const uint32_t width = len < kNumberWidth ? len : kNumberWidth;
    uint32_t i = 0;
    while (i < width && field[i] == ' ') ++i;
    uint64_t n = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i) {
        n = n * 10 + uint32_t(field[i] - '0');
    }
    // Ten digits can name more than 32 bits hold; such a number points past any file and
    // must not wrap round onto a real block.
    return n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
}

void writeBlockNumber(uint8_t* field, uint32_t len, uint32_t n) {
    uint32_t i = len;
    while (n != 0 && i > 0) {
        field[--i] = uint8_t('0' + n % 10);
        n /= 10;
    }
    while (i > 0) field[--i] = ' ';
}

BlockNumberForm blockNumberForm(uint8_t tableVersion, uint32_t width) {
    const bool family30 = tableVersion >= 0x30 && tableVersion <= 0x32;
    return family30 && width == kBinaryWidth ? BlockNumberForm::kBinary : BlockNumberForm::kText;
}

uint32_t readBlockNumber(const uint8_t* field, uint32_t len, BlockNumberForm form) {
    if (form == BlockNumberForm::kText || len < kBinaryWidth) return readBlockNumber(field, len);
    // Spaces are what a blank record holds before anything is written into it.
    const bool blank = field[0] == ' ' && field[1] == ' ' && field[2] == ' ' && field[3] == ' ';
    return blank ? 0 : get32(field);
}

void writeBlockNumber(uint8_t* field, uint32_t len, uint32_t n, BlockNumberForm form) {
    if (form == BlockNumberForm::kText || len < kBinaryWidth)
        return writeBlockNumber(field, len, n);
    put32(field, n);
}

}  // namespace dbf::format
