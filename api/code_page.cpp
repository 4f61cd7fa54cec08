// Which code page a table's text is in: the one the program asks for, else the one its
// language byte names, else the one a .cpg file beside it names, else 1252 with a warning.
#include <fstream>

#include "api/table_state.h"
#include "table/format/code_pages.h"
#include "table/format/file_names.h"

namespace zephdbf {

namespace {

constexpr uint32_t kFallback = 1252;
constexpr size_t kMaxCpgText = 64;  // "ANSI 1252" and the like; more is no code page name

// The text of the .cpg file beside the table, found in either case; nullopt when there is
// none.
std::optional<std::string> cpgText(const std::string& path) {
    for (const std::string& name :
         {dbf::format::memoFileName(path, dbf::format::kCodePageFileExtension),
          dbf::format::memoFileNameInOtherCase(path, dbf::format::kCodePageFileExtension)}) {
        std::ifstream in(name, std::ios::binary);
        if (!in) continue;
        std::string text(kMaxCpgText, '\0');
        in.read(text.data(), std::streamsize(text.size()));
        text.resize(size_t(in.gcount()));
        return text;
    }
    return std::nullopt;
}

std::string hex(uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

}  // namespace

uint32_t tableCodePage(AREA* area, const std::string& path, uint32_t asked, Runtime& runtime) {
    if (asked != 0) return asked;
    dbf::format::TableLayout header;
    headerImage(area, &header);
    if (uint32_t page = dbf::format::codePageOfAnyLanguageByte(header.languageByte); page != 0)
        return page;
    const std::string fallback = "; its text is read as code page " + std::to_string(kFallback);
    if (header.languageByte != 0) {
        runtime.warn(path, "the language byte " + hex(header.languageByte) + " names no code page" +
                               fallback);
        return kFallback;
    }
    // Other software leaves the byte 0 and names the code page in a file of its own.
    const std::optional<std::string> cpg = cpgText(path);
    if (!cpg) return kFallback;
    const uint32_t page = dbf::format::codePageOfCpgText(*cpg);
    if (dbf::format::hasCodePageTable(page)) return page;
    std::string named(*cpg);
    named.erase(named.find_last_not_of(" \t\r\n") + 1);
    runtime.warn(path, "the .cpg file beside it names '" + named +
                           "', not a code page with a table here" + fallback);
    return kFallback;
}

}  // namespace zephdbf
