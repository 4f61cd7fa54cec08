// zephdbf through its C++ API, with the runtime's default settings (or writing through).
#include <cmath>

#include "bench/generator.h"
#include "bench/system.h"
#include "zephdbf/zephdbf.hpp"

namespace bench {
namespace {

// The same five fields in the same order for each table, so that sort can create a target that
// matches its source. NOTES comes last and leaves the positions of the others alone.
std::vector<zephdbf::FieldDef> tableFields(bool withMemo) {
    std::vector<zephdbf::FieldDef> f = {{"NAME", 'C', 20},
                                        {"CITY", 'C', 30},
                                        {"AMOUNT", 'N', 12, 2},
                                        {"BORN", 'D'},
                                        {"ACTIVE", 'L'}};
    if (withMemo) f.push_back({"NOTES", 'M'});
    return f;
}

// Looks up the field positions by name once per table, so that the loops over records don't search
// by name for each value. Build a new one for each table that is opened.
struct Fields {
    uint32_t name, city, amount, born, active;
    explicit Fields(const zephdbf::Table& t)
        : name(t.index("NAME")),
          city(t.index("CITY")),
          amount(t.index("AMOUNT")),
          born(t.index("BORN")),
          active(t.index("ACTIVE")) {}
};

// The record's five fields.
void fillRecord(zephdbf::RecordWriter& w, const Fields& f, const Record& r) {
    // Only sets values in the writer. Writing the record back is left to the caller: create fills
    // many records in one appendRecords call, while putRecord wraps a single record in t.write.
    w.put(f.name, std::string_view(r.name))
        .put(f.city, std::string_view(r.city))
        .put(f.amount, double(r.cents) / 100.0)
        .put(f.born, zephdbf::Date{r.year, r.month, r.day})
        .put(f.active, r.active);
}

// The record's five fields with one write-back.
void putRecord(zephdbf::Table& t, const Fields& f, const Record& r) {
    // All five values are set inside one write call, so the record is not written back once per
    // field.
    t.write([&](zephdbf::RecordWriter& w) { fillRecord(w, f, r); });
}

// All workloads of one object share the runtime rt_ and its settings. Each opens its own tables
// and leaves none open for the next call.
class Zephdbf final : public System {
  public:
    // Set before any table exists, so it is in force for each table this object creates or opens.
    explicit Zephdbf(bool writeThrough) { rt_.setWriteThrough(writeThrough); }

    void create(const std::string& dir, uint32_t n) override {
        zephdbf::Table t = rt_.create(dir + "/t.dbf", tableFields(false));
        Fields f(t);
        // All the records with one call: laid out in blocks, no write-back per record.
        t.appendRecords(n,
                        [&](zephdbf::RecordWriter& w, uint32_t i) { fillRecord(w, f, record(i)); });
        // Closed explicitly, as in the other writing workloads, so the table is complete before
        // the method returns.
        t.close();
    }

    void scan(const std::string& dir, const std::string& table,
              const RecordVisitor& visit) override {
        zephdbf::Table t = rt_.open(dir + "/" + table + ".dbf");
        Fields f(t);
        t.forEach([&](zephdbf::RecordView& r) {
            // A deleted record returns true just as a live one does, but without a call to visit.
            if (r.deleted()) return true;
            std::optional<double> amount = r.number(f.amount);
            zephdbf::Date born = r.date(f.born);
            // An AMOUNT with no number in it counts as 0 cents. Otherwise the value is rounded,
            // since a product such as 0.29 * 100.0 falls just below the whole number.
            visit(r.text(f.name), r.text(f.city), amount ? std::llround(*amount * 100.0) : 0,
                  born.year * 10000 + born.month * 100 + born.day,
                  r.logical(f.active).value_or(false));
            return true;
        });
    }

    uint64_t randomNames(const std::string& dir, uint32_t lookups) override {
        zephdbf::Table t = rt_.open(dir + "/t.dbf");
        uint32_t name = t.index("NAME");
        uint32_t n = t.count();
        Hash h;
        for (uint32_t k = 0; k < lookups; ++k) {
            // Record numbers start at 1 here, as randomRecno gives them, so no shift is needed.
            // The view read next is that of the record just moved to.
            t.go(randomRecno(k, n));
            h.text(t.view().text(name));
        }
        return h.value();
    }

    void update(const std::string& dir) override {
        zephdbf::Table t = rt_.open(dir + "/t.dbf");
        uint32_t amount = t.index("AMOUNT");
        // Every record in one pass, a block at a time.
        t.updateRecords(1, t.count(), [&](zephdbf::RecordWriter& w, uint32_t recno) {
            // recno starts at 1 and updatedCents takes an index from 0, so record 1 gets
            // updatedCents(0). Only AMOUNT is put.
            w.put(amount, double(updatedCents(recno - 1)) / 100.0);
        });
        t.close();
    }

    void markEveryOther(const std::string& dir) override {
        zephdbf::Table t = rt_.open(dir + "/t.dbf");
        uint32_t n = t.count();
        // Record number 2 is index 1, so even numbers are the odd indexes: with n = 5, records 2
        // and 4 are removed.
        for (uint32_t r = 2; r <= n; r += 2) {
            t.go(r);
            // Acts on the current record, so the go before it is required.
            t.remove();
        }
        t.close();
    }

    void pack(const std::string& dir) override {
        zephdbf::Table t = rt_.open(dir + "/t.dbf");
        t.pack();
        t.close();
    }

    void sort(const std::string& dir) override {
        zephdbf::Table t = rt_.open(dir + "/t.dbf");
        // The target must exist before the sort, so it is created empty with the fields that
        // create gave "t".
        zephdbf::Table s = rt_.create(dir + "/s.dbf", tableFields(false));
        // The order of the keys counts: CITY decides, and NAME only among equal cities.
        t.sortInto(s, {{"CITY"}, {"NAME"}});
        s.close();
        t.close();
    }

    uint64_t memo(const std::string& dir, uint32_t n) override {
        {
            zephdbf::Table t = rt_.create(dir + "/m.dbf", tableFields(true));
            Fields f(t);
            uint32_t notes = t.index("NOTES");
            for (uint32_t i = 0; i < n; ++i) {
                // The new record becomes the current one, and both writes below go to it. The memo
                // text is put separately, since putRecord covers just the five plain fields.
                t.append();
                putRecord(t, f, record(i));
                t.put(notes, memoText(i));
            }
            t.close();
        }
        // Opened anew after the scope above has closed the table, so the texts are read from a
        // reopened file.
        zephdbf::Table t = rt_.open(dir + "/m.dbf");
        uint32_t notes = t.index("NOTES");
        Hash h;
        for (t.goTop(); !t.eof(); t.skip()) h.text(t.getMemo(notes));
        return h.value();
    }

    void sharedCreate(const std::string& dir) override {
        // The returned table is closed at once, which leaves an empty file for the appending
        // processes to open.
        rt_.create(dir + "/t.dbf", tableFields(false)).close();
    }

    void sharedAppend(const std::string& dir, uint32_t first, uint32_t count) override {
        rt_.setLockTimeout(60);
        zephdbf::OpenOptions shared;
        // Several processes have this table open at the same time, so it can't be opened with the
        // default options that the other workloads use.
        shared.shared = true;
        zephdbf::Table t = rt_.open(dir + "/t.dbf", shared);
        Fields f(t);
        // Each record reaches the file with its values in one write.
        for (uint32_t i = first; i < first + count; ++i)
            t.appendRecord([&](zephdbf::Table& r) { putRecord(r, f, record(i)); });
        // Comes after the last append; the loop itself makes no unlock call.
        t.unlock();
        t.close();
    }

  private:
    // Outlives the tables, which are locals of the methods.
    zephdbf::Runtime rt_;
};

}  // namespace

std::unique_ptr<System> makeZephdbf(bool writeThrough) {
    return std::make_unique<Zephdbf>(writeThrough);
}

}  // namespace bench
