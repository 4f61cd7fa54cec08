// The names of the files that belong to a table: its memo file, its object store and the
// journal of a pack under way.
#ifndef ZEPHDBF_TABLE_FORMAT_FILE_NAMES_H
#define ZEPHDBF_TABLE_FORMAT_FILE_NAMES_H

#include <string>
#include <string_view>

namespace dbf::format {

constexpr std::string_view kMemoExtension = ".DBT";
// The memo file of tables whose version byte names an FPT (0x30-0x32, 0xF5).
constexpr std::string_view kFptExtension = ".FPT";
// The file other software keeps beside a table to name its code page ("1252", "CP866").
constexpr std::string_view kCodePageFileExtension = ".CPG";

// Where the extension of a path starts (its dot), or npos when the file name has none: a dot
// in a folder's name is no extension.
size_t extensionDot(std::string_view path);

// A table's name as given, or with the default extension when the name has none, written in
// the case of the name's last letter (cust -> cust.dbf, CUST -> CUST.DBF; a name without
// letters keeps the extension as given).
std::string withDefaultExtension(std::string_view name, std::string_view defaultExtension);

// The memo file of a table: the table's name without its extension plus the memo extension,
// each letter in the case of the table extension's letter at the same place (cust.dbf ->
// cust.dbt, CUST.DBF -> CUST.DBT, cust.Dbf -> cust.Dbt; no extension: upper case).
std::string memoFileName(std::string_view tablePath,
                         std::string_view memoExtension = kMemoExtension);
// The same name with the extension's letters in the other case, which other software may
// have used: opening looks for it when memoFileName() is not there.
std::string memoFileNameInOtherCase(std::string_view tablePath,
                                    std::string_view memoExtension = kMemoExtension);

constexpr std::string_view kObjectStoreExtension = ".DFL";
// The object store of a table, named as its memo file is (cust.dbf -> cust.dfl, CUST.DBF ->
// CUST.DFL), and the same name in the other case, which opening looks for when the first is
// not there (stores of other software and of earlier versions: cust.DFL beside cust.dbf).
std::string objectStoreName(std::string_view tablePath);
std::string objectStoreNameInOtherCase(std::string_view tablePath);
// The stream of the object store that counts the objects it has handed out.
constexpr std::u16string_view kObjectCountStream = u"Number of Substorages";

// The journal a pack keeps beside the table while it moves records: the table file's name
// and "-pack" ("-PACK" when the name ends in a capital letter).
std::string packJournalName(std::string_view tablePath);

}  // namespace dbf::format

#endif
