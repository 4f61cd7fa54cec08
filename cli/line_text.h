// Values laid out on the lines of a terminal: escaped so that they stay on their line, and
// measured and cut by the characters a terminal shows.
#ifndef ZEPHDBF_CLI_LINE_TEXT_H
#define ZEPHDBF_CLI_LINE_TEXT_H

#include <string>
#include <string_view>

namespace zdbf {

// Control characters and the backslash written as escapes (\n, \r, \t, \\, \xNN), so that a
// text with line ends cannot pass for another line.
std::string escapedForLine(std::string_view text);
// The characters of a UTF-8 text (a byte that is not UTF-8 counts as one).
size_t displayWidth(std::string_view text);
// The text cut to `width` characters, its last one the ellipsis "…" when it was longer.
std::string cutToWidth(std::string_view text, size_t width);

}  // namespace zdbf

#endif
