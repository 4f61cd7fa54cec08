/*
 * Works on UTF-8 byte by byte without decoding it: a character is counted at the byte that starts
 * it, and bytes from 0x80 up pass through escaping unchanged.
 */
#include "cli/line_text.h"

#include <cstdint>

namespace zdbf {
namespace {

// Bytes of the form 10xxxxxx follow the first byte of a character.
bool continuesCharacter(char c) {
    return (uint8_t(c) & 0xC0) == 0x80;
}

}  // namespace

std::string escapedForLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = uint8_t(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

size_t displayWidth(std::string_view text) {
    size_t width = 0;
    for (const char c : text) width += continuesCharacter(c) ? 0 : 1;
    return width;
}

std::string cutToWidth(std::string_view text, size_t width) {
    if (displayWidth(text) <= width) return std::string(text);
    if (width == 0) return {};
    size_t end = 0;
    for (size_t kept = 0; end < text.size(); ++end) {
        // Stops at the start of character number `width`, so no character is split and the
        // ellipsis takes its place: "abcdef" at width 4 gives "abc…".
        if (!continuesCharacter(text[end]) && kept++ == width - 1) break;
    }
    return std::string(text.substr(0, end)) + "\xE2\x80\xA6";
}

}  // namespace zdbf
