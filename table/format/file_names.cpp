/*
 * Derives the names of a table's companion files from its path by text alone, without looking at
 * the disk. A memo or object-store name is the path cut at extensionDot() plus an extension fitted
 * to the case of the table's own letters. The other-case variants flip that fitted extension, so
 * the two names differ whenever it holds a letter. Nothing is kept between calls, and case
 * handling covers ASCII letters alone.
 */
#include "table/format/file_names.h"

namespace dbf::format {

namespace {

bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
char toLower(char c) {
    return isUpper(c) ? char(c + ('a' - 'A')) : c;
}
char toUpper(char c) {
    return isLower(c) ? char(c - ('a' - 'A')) : c;
}

// The memo extension with each letter in the case of the table extension's letter at the
// same place (the last one where the table's is shorter).
std::string inCaseOf(std::string_view tableExt, std::string_view memoExt) {
    std::string out(memoExt);
    if (tableExt.empty()) return out;
    for (size_t i = 0; i < out.size(); ++i) {
        // With the table extension ".db", the fourth character of ".DBT" has no partner and
        // follows the 'b', giving ".dbt". A dot or digit as reference leaves the memo letter as
        // given.
        const char ref = i < tableExt.size() ? tableExt[i] : tableExt.back();
        if (isLower(ref)) out[i] = toLower(out[i]);
        if (isUpper(ref)) out[i] = toUpper(out[i]);
    }
    return out;
}

std::string otherCase(std::string_view ext) {
    bool anyUpper = false;
    for (char c : ext) anyUpper = anyUpper || isUpper(c);
    std::string out(ext);
    // One capital is enough to turn the whole extension lower: ".Dbt" gives ".dbt", and ".dbt"
    // gives ".DBT".
    for (char& c : out) c = anyUpper ? toLower(c) : toUpper(c);
    return out;
}

std::string_view withoutExtension(std::string_view path, std::string_view* extension) {
    const size_t dot = extensionDot(path);
    *extension = dot == std::string_view::npos ? std::string_view() : path.substr(dot);
    return dot == std::string_view::npos ? path : path.substr(0, dot);
}

}  // namespace

size_t extensionDot(std::string_view path) {
    const size_t dot = path.rfind('.');
    const size_t sep = path.find_last_of("/\\");
    if (dot == std::string_view::npos) return dot;
    // In "data.d/cust" the last dot stands before the last separator, so it belongs to the folder.
    if (sep != std::string_view::npos && sep > dot) return std::string_view::npos;
    return dot;
}

std::string withDefaultExtension(std::string_view name, std::string_view defaultExtension) {
    if (extensionDot(name) != std::string_view::npos) return std::string(name);
    const size_t sep = name.find_last_of("/\\");
    const std::string_view base = sep == std::string_view::npos ? name : name.substr(sep + 1);
    std::string ext(defaultExtension);
    for (auto it = base.rbegin(); it != base.rend(); ++it) {
        // Digits and signs carry no case and are skipped: "cust01" takes its case from the 't'.
        // Searching only the part after the separator keeps folder letters out of it.
        if (!isLower(*it) && !isUpper(*it)) continue;
        for (char& c : ext) c = isLower(*it) ? toLower(c) : toUpper(c);
        break;
    }
    return std::string(name) + ext;
}

std::string memoFileName(std::string_view tablePath, std::string_view memoExtension) {
    std::string_view ext;
    const std::string_view base = withoutExtension(tablePath, &ext);
    return std::string(base) + inCaseOf(ext, memoExtension);
}

std::string memoFileNameInOtherCase(std::string_view tablePath, std::string_view memoExtension) {
    std::string_view ext;
    const std::string_view base = withoutExtension(tablePath, &ext);
    return std::string(base) + otherCase(inCaseOf(ext, memoExtension));
}

std::string objectStoreName(std::string_view tablePath) {
    return memoFileName(tablePath, kObjectStoreExtension);
}

std::string objectStoreNameInOtherCase(std::string_view tablePath) {
    return memoFileNameInOtherCase(tablePath, kObjectStoreExtension);
}

std::string packJournalName(std::string_view tablePath) {
    // The last character decides, so a path ending in a digit gets "-pack".
    const bool capital = !tablePath.empty() && isUpper(tablePath.back());
    return std::string(tablePath) + (capital ? "-PACK" : "-pack");
}

}  // namespace dbf::format
