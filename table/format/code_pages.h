// The table's code page as its header names it in the language byte, and as a .cpg file
// beside the table names it.
#ifndef ZEPHDBF_TABLE_FORMAT_CODE_PAGES_H
#define ZEPHDBF_TABLE_FORMAT_CODE_PAGES_H

#include <cstdint>
#include <string>
#include <string_view>

namespace dbf::format {

// The 20 pairs this driver writes, in the order look-ups take them: code page to byte takes
// the first row of the page, byte to code page the first row of the byte.
struct CodePageRow {
    uint8_t languageByte;
    uint32_t codePage;
};
constexpr uint32_t kCodePageRows = 20;
extern const CodePageRow kCodePageTable[kCodePageRows];

// The language byte of the first row with this code page, or 0.
uint8_t languageByteOfCodePage(uint32_t codePage);
// The code page of the first row with this language byte, or 0: the driver's own answer.
uint32_t codePageOfLanguageByte(uint8_t languageByte);
// The driver's rows first, then the bytes other software writes (0x57 is 1252, ...); 0 for
// a byte that names no code page, 0 itself included.
uint32_t codePageOfAnyLanguageByte(uint8_t languageByte);
// True for the code pages of the table above: the ones whose text this system can read.
bool hasCodePageTable(uint32_t codePage);
// Those code pages for people, ascending: "437, 620, 737, ...".
std::string codePageList();

// Tables whose language byte names a Windows code page hold ANSI text.
bool isAnsiLanguageByte(uint8_t languageByte);

// The code page a .cpg file's text names: a number ("1252"), or one of the prefixes CP,
// ANSI, OEM, WINDOWS-, IBM (any case, an optional space, dash or underscore) before it; 0 when
// the text names none. Surrounding blanks and line ends are ignored. UTF-8 names no code
// page a table's bytes can be read by here, so it gives 0 too.
uint32_t codePageOfCpgText(std::string_view text);

}  // namespace dbf::format

#endif
