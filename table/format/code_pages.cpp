/*
 * Maps language bytes to code pages and back by searching one table, and reads a code page number
 * out of .cpg text. A second table helps only in reading a byte the first lacks, so its bytes are
 * never handed out for writing. Zero means no match throughout, so no row may use it.
 */
#include "table/format/code_pages.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace dbf::format {

// A row added here also extends hasCodePageTable and codePageList; kCodePageRows must grow with
// it.
const CodePageRow kCodePageTable[kCodePageRows] = {
    {1, 437},    {105, 620},  {106, 737}, {2, 850},     {100, 852},   {103, 861},   {102, 865},
    {101, 866},  {104, 895},  {107, 857}, {108, 863},   {200, 1250},  {201, 1251},  {3, 1252},
    {203, 1253}, {202, 1254}, {4, 10000}, {152, 10006}, {150, 10007}, {151, 10029},
};

namespace {

// Language bytes other software writes for code pages this system has tables for.
constexpr CodePageRow kOtherSoftware[] = {
    {0x57, 1252}, {0x58, 1252}, {0x59, 1252}, {0x08, 865}, {0x17, 865}, {0x09, 437},
    {0x0B, 437},  {0x0D, 437},  {0x0F, 437},  {0x11, 437}, {0x15, 437}, {0x18, 437},
    {0x19, 437},  {0x1B, 437},  {0x0A, 850},  {0x0E, 850}, {0x10, 850}, {0x12, 850},
    {0x14, 850},  {0x16, 850},  {0x1A, 850},  {0x1D, 850}, {0x25, 850}, {0x37, 850},
    {0x1C, 863},  {0x1F, 852},  {0x22, 852},  {0x23, 852}, {0x40, 852}, {0x26, 866},
};

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

}  // namespace

uint8_t languageByteOfCodePage(uint32_t codePage) {
    for (const CodePageRow& row : kCodePageTable)
        if (row.codePage == codePage) return row.languageByte;
    return 0;
}

uint32_t codePageOfLanguageByte(uint8_t languageByte) {
    for (const CodePageRow& row : kCodePageTable)
        if (row.languageByte == languageByte) return row.codePage;
    return 0;
}

uint32_t codePageOfAnyLanguageByte(uint8_t languageByte) {
    // 0x57 misses here and gets 1252 from the second table, yet 1252 maps back to byte 3.
    if (uint32_t page = codePageOfLanguageByte(languageByte); page != 0) return page;
    for (const CodePageRow& row : kOtherSoftware)
        if (row.languageByte == languageByte) return row.codePage;
    return 0;
}

bool hasCodePageTable(uint32_t codePage) {
    return languageByteOfCodePage(codePage) != 0;
}

std::string codePageList() {
    std::vector<uint32_t> pages;
    for (const CodePageRow& row : kCodePageTable) pages.push_back(row.codePage);
    std::sort(pages.begin(), pages.end());
    std::string list;
    for (uint32_t page : pages) list += (list.empty() ? "" : ", ") + std::to_string(page);
    return list;
}

bool isAnsiLanguageByte(uint8_t b) {
    // These are the rows of pages 1250 to 1254; another Windows page in the table would need its
    // byte here too.
    return b == 3 || (b >= 200 && b <= 203);
}

uint32_t codePageOfCpgText(std::string_view text) {
    std::string t;
    // Separators are dropped wherever they stand: "Windows-1252" becomes "WINDOWS1252", then
    // "1252" once the prefix is cut.
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '-' && c != '_') t += upper(c);
    for (std::string_view prefix : {"WINDOWS", "ANSI", "OEM", "IBM", "CP"})
        if (t.compare(0, prefix.size(), prefix) == 0) {
            t.erase(0, prefix.size());
            break;
        }
    uint32_t page = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), page);
    // Empty text, leftover letters as in "UTF8" and numbers past 32 bits give 0; other numbers are
    // returned even if the table lacks them.
    if (ec != std::errc() || end != t.data() + t.size()) return 0;
    return page;
}

}  // namespace dbf::format
