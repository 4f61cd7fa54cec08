// pack, zap and sort.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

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

// Gives the complete table `built` the names of `table`, whose files it replaces: its memo
// file and object store first, the table last; files of the old table that the new one does
// not have go.
void takeNames(const std::string& built, const std::string& table) {
    const std::vector<std::string> from = sideFiles(built), to = sideFiles(table);
    for (size_t i : {1, 3, 0}) {  // the memo file, the object store, the table
        for (size_t old : {i, i + 1}) {
            if (i != 0 && fileExists(to[old]) && ::unlink(to[old].c_str()) != 0)
                throw std::runtime_error("cannot replace " + to[old] + ": " + std::strerror(errno));
        }
        if (fileExists(from[i]) && ::rename(from[i].c_str(), to[i].c_str()) != 0)
            throw std::runtime_error("cannot replace " + to[i] + ": " + std::strerror(errno));
    }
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
        if (replacing) takeNames(built, targetTable);
    } catch (...) {
        made.removeMade();
        throw;
    }
    return 0;
}

}  // namespace zdbf
