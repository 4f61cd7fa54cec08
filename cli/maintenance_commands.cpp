// pack, zap and sort.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/expression.h"
#include "cli/new_table_files.h"
#include "cli/progress.h"
#include "table/format/file_names.h"

namespace zdbf {
namespace {

namespace fmt = dbf::format;

// A name in the folder of `table` that no file has, with the table's extension.
std::string temporaryNameBeside(const std::string& table) {
    const size_t sep = table.find_last_of('/');
    const std::string folder = sep == std::string::npos ? "" : table.substr(0, sep + 1);
    const size_t dot = fmt::extensionDot(table);
    const std::string extension = dot == std::string::npos ? "" : table.substr(dot);
    for (unsigned n = 0;; ++n) {
        const std::string name = folder + ".zdbf-sort-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(n) + extension;
        bool free = true;
        for (const std::string& file : sideFiles(name)) free = free && !fileExists(file);
        if (free) return name;
    }
}

[[noreturn]] void cannotReplace(const std::string& file) {
    throw std::runtime_error("cannot replace " + file + ": " + std::strerror(errno));
}

// The first step of replacing `table`: its table file goes, so that from here on the name
// pairs no table with the memo file or object store of another. Until it succeeds nothing
// has changed.
void removeOldTable(const std::string& table) {
    if (::unlink(table.c_str()) != 0) cannotReplace(table);
}

// Gives `file` the name `name` as well. A second link keeps the built table whole under its
// own name until the table itself moves; a file system without links gets a rename, which
// `moved` records so that a later failure can give the name back.
void giveName(const std::string& file, const std::string& name,
              std::vector<std::pair<std::string, std::string>>& moved) {
    if (::link(file.c_str(), name.c_str()) == 0) return;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        cannotReplace(name);
    if (::rename(file.c_str(), name.c_str()) != 0) cannotReplace(name);
    moved.emplace_back(file, name);
}

// Gives the complete table `built` the names of `table`, whose table file is gone already:
// the memo file and object store first (old ones of the target go, new ones get its names),
// the table last. A crash or a failure on the way leaves no table of the target's name and
// the built one whole, which the error names; once the table has moved the target is the
// new table whole.
void takeNames(const std::string& built, const std::string& table) {
    const std::vector<std::string> from = sideFiles(built), to = sideFiles(table);
    std::vector<std::pair<std::string, std::string>> moved;
    try {
        for (size_t i : {1, 3}) {  // the memo file, the object store
            for (size_t old : {i, i + 1})
                if (fileExists(to[old]) && ::unlink(to[old].c_str()) != 0) cannotReplace(to[old]);
            if (fileExists(from[i])) giveName(from[i], to[i], moved);
        }
        if (::rename(from[0].c_str(), to[0].c_str()) != 0) cannotReplace(to[0]);
    } catch (const std::runtime_error& e) {
        for (const auto& [file, name] : moved) ::rename(name.c_str(), file.c_str());
        throw std::runtime_error(std::string(e.what()) + "; the old " + table +
                                 " is removed and the sorted table is " + built);
    }
    // The built names now pair with no table.
    for (size_t i : {1, 3})
        if (fileExists(from[i])) ::unlink(from[i].c_str());
}

}  // namespace

int cmdPack(Session& s, const std::string& table) {
    if (s.globals().shared) throw UsageError("pack needs the table for itself: drop --shared");
    zephdbf::Table t = s.open(table, true);
    const ReportedProgress progress(s.runtime(), s.globals().quiet);
    t.pack();
    t.close();
    return 0;
}

int cmdZap(Session& s, const std::string& table) {
    if (s.globals().shared) throw UsageError("zap needs the table for itself: drop --shared");
    zephdbf::Table t = s.open(table, true);
    t.zap();
    t.close();
    return 0;
}

int cmdSort(Session& s, const std::string& source, const std::string& target,
            const SortOptions& o) {
    zephdbf::Table src = s.open(source, false);
    std::vector<zephdbf::SortKey> keys;
    for (const std::string& spec : o.keys) {
        zephdbf::SortKey k;
        size_t colon = spec.find(':');
        k.field = spec.substr(0, colon);
        if (src.fieldIndex(k.field) < 0) throw UsageError("no field " + k.field + " in " + source);
        while (colon != std::string::npos) {
            size_t next = spec.find(':', colon + 1);
            std::string flag = spec.substr(colon + 1, next - colon - 1);
            if (flag == "desc") {
                k.descending = true;
            } else if (flag == "nocase") {
                k.noCase = true;
            } else if (flag != "asc") {
                throw UsageError("--key " + spec + ": the flags are desc and nocase");
            }
            colon = next;
        }
        keys.push_back(k);
    }
    if (keys.empty()) throw UsageError("sort needs at least one --key");
    std::unique_ptr<Expression> forExpr, whileExpr;
    try {
        if (!o.forExpr.empty()) forExpr = std::make_unique<Expression>(o.forExpr, src);
        if (!o.whileExpr.empty()) whileExpr = std::make_unique<Expression>(o.whileExpr, src);
    } catch (const ExpressionError& e) {
        throw UsageError(e.what());
    }
    const std::string targetTable = fmt::withDefaultExtension(target, ".DBF");
    const zephdbf::Layout layout = src.info().layoutToCreate;
    const std::vector<std::string> targetFiles =
        zephdbf::tableFiles(targetTable, src.fields(), layout);
    for (const std::string& file : sideFiles(targetTable)) refuseOwnFile(file, src.path());
    if (!o.force) refuseToReplace(targetFiles);
    zephdbf::TableInfo info = src.info();
    zephdbf::CreateOptions co;
    co.ansi = info.ansi;
    co.codePage = src.codePage();
    co.layout = layout;
    zephdbf::SortScope scope;
    if (forExpr) scope.forCondition = [&](zephdbf::Table& t) { return forExpr->matches(t); };
    if (whileExpr) scope.whileCondition = [&](zephdbf::Table& t) { return whileExpr->matches(t); };
    scope.start = o.start;
    scope.next = o.next;
    scope.record = o.record;
    // A target that is there already is replaced only by a complete new table: the sort
    // writes beside it under a name of its own, and the files take the target's names at
    // the end.
    const bool replacing = o.force && fileExists(targetTable);
    if (replacing) s.open(targetTable, true).close();  // refused while another program has it
    const std::string built = replacing ? temporaryNameBeside(targetTable) : targetTable;
    const NewTableFiles made(built);
    try {
        zephdbf::Table dst = s.runtime().create(built, src.fields(), co);
        try {
            if (o.start != 0) goToRecord(src, o.start);
            const ReportedProgress progress(s.runtime(), s.globals().quiet);
            src.sortInto(dst, keys, scope);
            dst.close();
        } catch (...) {
            try {
                dst.close();
            } catch (const std::exception&) {
                // The failure that stopped the sort is the one to tell.
            }
            throw;
        }
        if (replacing) removeOldTable(targetTable);
    } catch (...) {
        made.removeMade();
        throw;
    }
    // Past the old table's removal the built files are the only copy of the new table: they
    // stay, under their own names when they cannot take the target's.
    if (replacing) takeNames(built, targetTable);
    return 0;
}

}  // namespace zdbf
