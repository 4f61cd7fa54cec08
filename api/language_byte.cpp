// Which code page a table's language byte names: the driver's own table first, then the
// bytes other software writes.
#include <array>
#include <utility>

#include "api/table_state.h"

namespace zephdbf {
namespace {

// Each code page stands here once, so the table can be searched in both directions with one
// answer.
constexpr std::array<std::pair<uint8_t, uint32_t>, 20> kDriverTable = {{
    {1, 437},    {105, 620},  {106, 737}, {2, 850},     {100, 852},   {103, 861},   {102, 865},
    {101, 866},  {104, 895},  {107, 857}, {108, 863},   {200, 1250},  {201, 1251},  {3, 1252},
    {203, 1253}, {202, 1254}, {4, 10000}, {152, 10006}, {150, 10007}, {151, 10029},
}};

// Several bytes share a page here, so this table serves only the way from byte to page. It has no
// byte in common with the driver's table.
constexpr std::array<std::pair<uint8_t, uint32_t>, 30> kOtherSoftware = {{
    {0x57, 1252}, {0x58, 1252}, {0x59, 1252}, {0x08, 865}, {0x17, 865}, {0x09, 437},
    {0x0B, 437},  {0x0D, 437},  {0x0F, 437},  {0x11, 437}, {0x15, 437}, {0x18, 437},
    {0x19, 437},  {0x1B, 437},  {0x0A, 850},  {0x0E, 850}, {0x10, 850}, {0x12, 850},
    {0x14, 850},  {0x16, 850},  {0x1A, 850},  {0x1D, 850}, {0x25, 850}, {0x37, 850},
    {0x1C, 863},  {0x1F, 852},  {0x22, 852},  {0x23, 852}, {0x40, 852}, {0x26, 866},
}};

}  // namespace

uint32_t codePageOfLanguageByte(uint8_t languageByte) {
    for (auto [byte, page] : kDriverTable) {
        if (byte == languageByte) return page;
    }
    for (auto [byte, page] : kOtherSoftware) {
        if (byte == languageByte) return page;
    }
    // Byte 0 and bytes in neither table end here.
    return 1252;
}

// Searches the driver's table alone: 1252 gives 3, not 0x57. A page it lacks gives 0.
uint8_t languageByteOfCodePage(uint32_t codePage) {
    for (auto [byte, page] : kDriverTable) {
        if (page == codePage) return byte;
    }
    return 0;
}

}  // namespace zephdbf
