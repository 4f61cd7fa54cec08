// The 20 code pages a table's language byte can name: bytes to Unicode and back, the
// byte-for-byte transcoding between two pages (for the OEM/ANSI conversion), upper-case
// byte maps (for case-insensitive keys) and UTF-8 conversion of a table's text.
#ifndef ZEPHDBF_HOST_CODEPAGE_CODEPAGE_H
#define ZEPHDBF_HOST_CODEPAGE_CODEPAGE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zrt::codepage {

// True for the 20 code pages of the language-byte table.
bool known(uint32_t codePage);

// The character of byte b in the page. Bytes below 0x80 are ASCII. A byte the page leaves
// undefined reads as a private-use character (U+F700 + b) so that it survives a round trip.
char32_t toUnicode(uint32_t codePage, uint8_t b);
// The page's byte for a character; false when the page cannot hold it.
bool fromUnicode(uint32_t codePage, char32_t c, uint8_t* b);

// 256 bytes mapping each byte of page `from` to the byte of page `to` with the same
// character, a best-fit ASCII stand-in, or '?'. Bytes below 0x80 map to themselves.
// Unknown pages give the identity. The table lives as long as the process.
const uint8_t* transcodeTable(uint32_t from, uint32_t to);

// 256 bytes mapping each byte of the page to the byte of its upper-case form (itself when
// the page holds no such form). Unknown pages fold ASCII only.
const uint8_t* upperTable(uint32_t codePage);

// True when every byte is below 0x80: the text is the same in UTF-8 and in every page.
// Inline and without branches on the bytes: the record readers ask it of every text field.
inline bool isAscii(std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
    uint64_t seen = 0;
    if (n >= 8) {
        uint64_t word;
        for (size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&word, p + i, 8);
            seen |= word;
        }
        std::memcpy(&word, p + n - 8, 8);  // the tail, overlapping the last full word
        seen |= word;
    } else {
        for (size_t i = 0; i < n; ++i) seen |= uint8_t(p[i]);
    }
    return (seen & 0x8080808080808080ull) == 0;
}

// The page's text as UTF-8.
std::string toUtf8(uint32_t codePage, std::string_view bytes);
// UTF-8 text in the page's bytes; false when the text is not valid UTF-8 or holds a
// character the page lacks, with the offset of the offending character in *badOffset.
bool fromUtf8(uint32_t codePage, std::string_view utf8, std::string& bytes,
              size_t* badOffset = nullptr);

}  // namespace zrt::codepage

#endif
