// The zdbf commands. Each returns the exit status (0 success, 1 failure); a usage error
// throws UsageError, a failed operation zephdbf::Error or std::runtime_error.
#ifndef ZEPHDBF_CLI_COMMANDS_H
#define ZEPHDBF_CLI_COMMANDS_H

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zephdbf/zephdbf.hpp"

namespace zdbf {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Globals {
    bool shared = false;
    bool readOnly = false;
    uint32_t codePage = 0;
    double lockTimeout = 2.0;
    bool quiet = false;
};

// The runtime with the global options applied, and tables opened by them.
class Session {
  public:
    explicit Session(const Globals& g);
    zephdbf::Table open(const std::string& path, bool write);
    zephdbf::Runtime& runtime() { return runtime_; }
    // Prints "zdbf: warning: FILE: TEXT" on stderr (TEXT: what is off and what zdbf does
    // about it); the exit status stays as it is. The library's warnings come the same way.
    void warn(const std::string& file, const std::string& text);
    const Globals& globals() const { return g_; }

  private:
    Globals g_;
    zephdbf::Runtime runtime_;
};

// NAME=VALUE pairs resolved against a table's fields and checked.
struct Assignment {
    uint32_t field;
    std::string text;
};
std::vector<Assignment> parseAssignments(const zephdbf::Table& table,
                                         const std::vector<std::string>& pairs);
// Writes the assignments into the current record (all checked first).
void applyAssignments(zephdbf::Table& table, const std::vector<Assignment>& assignments,
                      bool truncate);
// Locks the current record of a shared table; throws when the lock is refused.
void lockForChange(zephdbf::Table& table, const Globals& g);
// Fields parsed from NAME:TYPE[:LEN[:DEC]].
std::vector<zephdbf::FieldDef> parseFieldSpecs(const std::vector<std::string>& specs,
                                               zephdbf::Layout layout = zephdbf::Layout::Standard);
// The layout a `--layout` name stands for: standard, extended, fpt-memo, level4.
zephdbf::Layout layoutOfName(const std::string& name);
// The fields named (usage error for an unknown name), or every field when none is named.
std::vector<uint32_t> selectFields(const zephdbf::Table& table,
                                   const std::vector<std::string>& names);
// The names export writes for the fields, and import reads: a table of other software may
// name two fields alike, and the later one gets NAME_2 (NAME_3, ...: never a name the table
// has); with a session, each such name is warned of.
std::vector<std::string> columnNames(const zephdbf::Table& table, Session* session);
// Refuses (std::runtime_error, exit 1) a file named for a command to write or read beside
// the table when it is one of the table's own files: the table, its memo file or its object
// store, reached also through links or other spellings. An empty name or "-" passes.
void refuseOwnFile(const std::string& file, const std::string& table);
// Refuses (std::runtime_error) to make a table whose files (tableFiles()) are there already,
// as files or as symbolic links.
void refuseToReplace(const std::vector<std::string>& files);
// A record number in range of the table.
void goToRecord(zephdbf::Table& table, uint32_t recno);

int cmdCreate(Session& s, const std::string& table, const std::vector<std::string>& fields,
              bool oem, bool force, zephdbf::Layout layout = zephdbf::Layout::Standard);
int cmdInfo(Session& s, const std::string& table, bool json);
int cmdExport(Session& s, const std::string& table, const std::string& format,
              const std::vector<std::string>& fields, const std::string& forExpr, bool deleted,
              bool recno, const std::string& output);
enum class ImportFormat { kCsv, kJsonLines, kJson };
struct ImportOptions {
    ImportFormat format = ImportFormat::kCsv;
    bool create = false;    // make the table first, its fields inferred from the values
    char delimiter = ',';   // the CSV's column separator
    bool truncate = false;  // cut texts longer than their field instead of refusing them
};
// `source` "-" is standard input.
int cmdImport(Session& s, const std::string& table, const std::string& csv,
              const ImportOptions& options);
int cmdAppend(Session& s, const std::string& table, const std::vector<std::string>& pairs,
              bool truncate);
int cmdUpdate(Session& s, const std::string& table, uint32_t recno,
              const std::vector<std::string>& pairs, bool truncate);
int cmdGet(Session& s, const std::string& table, uint32_t recno,
           const std::vector<std::string>& fields, bool json);
int cmdDelete(Session& s, const std::string& table, const std::vector<uint32_t>& recnos,
              bool recall);
int cmdPack(Session& s, const std::string& table);
int cmdZap(Session& s, const std::string& table);
struct SortOptions {
    std::vector<std::string> keys;
    std::string forExpr, whileExpr;
    uint32_t start = 0, record = 0;
    int32_t next = 0;
    bool force = false;  // replace an existing target (never the source or its files)
};
int cmdSort(Session& s, const std::string& source, const std::string& target,
            const SortOptions& options);
int cmdMemoGet(Session& s, const std::string& table, uint32_t recno, const std::string& field,
               const std::string& output);
int cmdMemoPut(Session& s, const std::string& table, uint32_t recno, const std::string& field,
               const std::string& file);
int cmdObjectPut(Session& s, const std::string& table, uint32_t recno, const std::string& field,
                 const std::string& file, const std::string& type);
int cmdObjectGet(Session& s, const std::string& table, uint32_t recno, const std::string& field,
                 const std::string& output);
int cmdCheck(Session& s, const std::string& table, bool repair);

}  // namespace zdbf

#endif
