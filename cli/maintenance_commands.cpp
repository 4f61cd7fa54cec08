// pack, zap and sort.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "cli/commands.h"
#include "cli/expression.h"
#include "table/format/file_names.h"

namespace zdbf {
namespace {

namespace fmt = dbf::format;

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The files that making a new table may bring about: the table (with the driver's default
// extension when the name has none), its memo file in either case, its object store. Those
// that were not there before are removed again when the table cannot be filled, so that a
// failed command leaves no half-filled table behind.
class NewTableFiles {
  public:
    explicit NewTableFiles(const std::string& name) {
        const std::string table = fmt::withDefaultExtension(name, ".DBF");
        for (const std::string& file :
             {table, fmt::memoFileName(table), fmt::memoFileNameInOtherCase(table),
              fmt::objectStoreName(table)})
            if (!exists(file)) absent_.push_back(file);
    }
    void removeMade() const {
        for (const std::string& file : absent_) ::unlink(file.c_str());
    }

  private:
    std::vector<std::string> absent_;
};

}  // namespace

int cmdPack(Session& s, const std::string& table) {
    if (s.globals().shared) throw UsageError("pack needs the table for itself: drop --shared");
    zephdbf::Table t = s.open(table, true);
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
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) throw std::runtime_error(target + " exists already");
    zephdbf::TableInfo info = src.info();
    zephdbf::CreateOptions co;
    co.ansi = info.ansi;
    co.codePage = src.codePage();
    const NewTableFiles made(target);
    zephdbf::SortScope scope;
    if (forExpr) scope.forCondition = [&](zephdbf::Table& t) { return forExpr->matches(t); };
    if (whileExpr) scope.whileCondition = [&](zephdbf::Table& t) { return whileExpr->matches(t); };
    scope.start = o.start;
    scope.next = o.next;
    scope.record = o.record;
    try {
        zephdbf::Table dst = s.runtime().create(target, src.fields(), co);
        try {
            if (o.start != 0) goToRecord(src, o.start);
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
    } catch (...) {
        made.removeMade();
        throw;
    }
    return 0;
}

}  // namespace zdbf
