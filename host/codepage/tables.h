// The code-page data: the upper half (bytes 0x80-0xFF) of each page as Unicode, with 0 for a
// byte the page leaves undefined, the byte of each character's upper-case form, and the
// best-fit ASCII stand-ins for characters that another page lacks.
#ifndef ZEPHDBF_HOST_CODEPAGE_TABLES_H
#define ZEPHDBF_HOST_CODEPAGE_TABLES_H

#include <cstdint>

namespace zrt::codepage {

struct PageTable {
    uint32_t codePage;
    uint16_t unicode[128];
    uint8_t upper[128];
};

struct BestFit {
    uint16_t unicode;
    char ascii;
};

inline constexpr int kPageCount = 20;
inline constexpr int kBestFitCount = 197;

extern const PageTable kPages[kPageCount];
extern const BestFit kBestFits[kBestFitCount];

}  // namespace zrt::codepage

#endif
