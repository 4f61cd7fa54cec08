// SQLite: the same rows in one table, prepared statements, bulk work in one transaction.
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>

#include "bench/generator.h"
#include "bench/system.h"

namespace bench {
namespace {

// One connection, closed with the object. Statements prepared on it must be finalized first, or
// sqlite3_close refuses to close; declaring each Stmt after its Db gives that order, since locals
// are destroyed in reverse.
class Db {
  public:
    explicit Db(const std::string& path) {
        // A failed open normally still leaves a handle that holds the error, which is how fail can
        // report its text.
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("open " + path);
        // Waits up to 60000 ms for another connection's lock before a call fails as busy. The
        // concurrent writers of sharedAppend depend on it.
        sqlite3_busy_timeout(db_, 60000);
    }
    ~Db() { sqlite3_close(db_); }
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    [[noreturn]] void fail(const std::string& what) {
        throw std::runtime_error("sqlite: " + what + ": " + sqlite3_errmsg(db_));
    }
    sqlite3* db_ = nullptr;
};

// One prepared statement, finalized with the object. Parameters are numbered from 1 and result
// columns from 0, as in SQLite itself.
class Stmt {
  public:
    Stmt(Db& db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db.db_, sql, -1, &s_, nullptr) != SQLITE_OK) db.fail(sql);
    }
    ~Stmt() { sqlite3_finalize(s_); }
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the bytes must stay valid
    // and unchanged while the statement uses them.
    void text(int i, std::string_view v) {
        sqlite3_bind_text(s_, i, v.data(), int(v.size()), SQLITE_STATIC);
    }
    void integer(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
    void real(int i, double v) { sqlite3_bind_double(s_, i, v); }
    // True means a row is ready to read, false that the statement has finished. Any other code, a
    // busy timeout included, throws.
    bool step() {
        int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) db_.fail("step");
        return false;
    }
    void run() {
        step();
        // A statement must be reset before its parameters can be bound again. The reset keeps the
        // old bindings, so each round has to bind every value that changes.
        sqlite3_reset(s_);
    }
    // The view points into SQLite's memory and holds only until the next step, reset or finalize.
    // The text is fetched before its length, because fetching it may convert the value and change
    // the byte count.
    std::string_view columnText(int i) {
        return {reinterpret_cast<const char*>(sqlite3_column_text(s_, i)),
                size_t(sqlite3_column_bytes(s_, i))};
    }
    sqlite3_stmt* s_ = nullptr;

  private:
    Db& db_;
};

// The closing parenthesis is left out on purpose: callers add ")" or, for the memo table, one more
// column first. `del` stands in for the DBF deletion mark.
constexpr const char* kColumns =
    "(name TEXT, city TEXT, amount REAL, born INTEGER, active INTEGER, del INTEGER NOT NULL "
    "DEFAULT 0";

// Fills parameters 1 to 5 in the order of kInsert's columns. The memo insert lists the same five
// first and adds its text as number 6.
void bindRecord(Stmt& s, const Record& r) {
    s.text(1, r.name);
    s.text(2, r.city);
    s.real(3, double(r.cents) / 100.0);
    s.integer(4, r.year * 10000 + r.month * 100 + r.day);
    s.integer(5, r.active ? 1 : 0);
}

// `del` is not listed, so new rows get its default of 0 and count as live.
constexpr const char* kInsert =
    "INSERT INTO t(name, city, amount, born, active) VALUES (?, ?, ?, ?, ?)";

class Sqlite final : public System {
  public:
    void create(const std::string& dir, uint32_t n) override {
        Db db(dir + "/t.db");
        db.exec((std::string("CREATE TABLE t") + kColumns + ")").c_str());
        // Without an explicit transaction each insert would commit by itself, at far greater cost
        // for n rows.
        db.exec("BEGIN");
        Stmt insert(db, kInsert);
        for (uint32_t i = 0; i < n; ++i) {
            Record r = record(i);  // bound without a copy: it must outlive the step
            bindRecord(insert, r);
            insert.run();
        }
        db.exec("COMMIT");
    }

    void scan(const std::string& dir, const std::string& table,
              const RecordVisitor& visit) override {
        Db db(dir + "/t.db");
        db.exec("BEGIN");
        // A table name can't be a bound parameter, so it is joined into the text. Both "t" and "s"
        // live in t.db. Ordering by rowid gives the order of insertion, which for "s" is the
        // sorted order.
        std::string sql = "SELECT name, city, amount, born, active FROM " + table +
                          " WHERE del = 0 ORDER BY rowid";
        Stmt q(db, sql.c_str());
        while (q.step()) {
            // The two texts are views of the current row, so the visitor must copy what it wants
            // to keep after it returns.
            visit(q.columnText(0), q.columnText(1),
                  std::llround(sqlite3_column_double(q.s_, 2) * 100.0),
                  sqlite3_column_int64(q.s_, 3), sqlite3_column_int(q.s_, 4) != 0);
        }
        db.exec("COMMIT");
    }

    uint64_t randomNames(const std::string& dir, uint32_t lookups) override {
        Db db(dir + "/t.db");
        db.exec("BEGIN");
        // The highest rowid serves as the record count, which holds while the rows are numbered
        // from 1 without gaps, as create leaves them.
        Stmt count(db, "SELECT max(rowid) FROM t");
        count.step();
        uint32_t n = uint32_t(sqlite3_column_int64(count.s_, 0));
        Stmt q(db, "SELECT name FROM t WHERE rowid = ?");
        Hash h;
        for (uint32_t k = 0; k < lookups; ++k) {
            q.integer(1, randomRecno(k, n));
            require(q.step(), "sqlite: a row is missing");
            h.text(q.columnText(0));
            // Comes after the name is hashed, since the reset ends the view, and before the next
            // bind, which fails on a statement still in progress.
            sqlite3_reset(q.s_);
        }
        db.exec("COMMIT");
        return h.value();
    }

    void update(const std::string& dir) override {
        Db db(dir + "/t.db");
        db.exec("BEGIN");
        Stmt count(db, "SELECT max(rowid) FROM t");
        count.step();
        // On an empty table max(rowid) is NULL, which reads as 0, so the loop below does nothing.
        uint32_t n = uint32_t(sqlite3_column_int64(count.s_, 0));
        Stmt u(db, "UPDATE t SET amount = ? WHERE rowid = ?");
        for (uint32_t r = 1; r <= n; ++r) {
            // Rowids start at 1 and record indexes at 0: row 1 gets updatedCents(0).
            u.real(1, double(updatedCents(r - 1)) / 100.0);
            u.integer(2, r);
            u.run();
        }
        db.exec("COMMIT");
    }

    void markEveryOther(const std::string& dir) override {
        Db db(dir + "/t.db");
        // Even rowids are the odd indexes: row 2 is record 1.
        db.exec("UPDATE t SET del = 1 WHERE rowid % 2 = 0");
    }

    void pack(const std::string& dir) override {
        Db db(dir + "/t.db");
        db.exec("DELETE FROM t WHERE del = 1");
        // DELETE leaves the freed pages in the file, and VACUUM rebuilds it without them. It can't
        // run inside a transaction, so this method opens none.
        db.exec("VACUUM");
    }

    void sort(const std::string& dir) override {
        Db db(dir + "/t.db");
        db.exec("BEGIN");
        db.exec((std::string("CREATE TABLE s") + kColumns + ")").c_str());
        // Rows enter "s" in sorted order, so its new rowids follow that order. The rowid of "t" as
        // last key keeps rows with equal city and name in their old order.
        db.exec(
            "INSERT INTO s(name, city, amount, born, active, del) SELECT name, city, amount, "
            "born, active, del FROM t ORDER BY city, name, rowid");
        db.exec("COMMIT");
    }

    uint64_t memo(const std::string& dir, uint32_t n) override {
        {
            Db db(dir + "/m.db");
            db.exec((std::string("CREATE TABLE t") + kColumns + ", notes TEXT)").c_str());
            db.exec("BEGIN");
            Stmt insert(db,
                        "INSERT INTO t(name, city, amount, born, active, notes) VALUES (?, ?, "
                        "?, ?, ?, ?)");
            for (uint32_t i = 0; i < n; ++i) {
                Record r = record(i);
                bindRecord(insert, r);
                insert.text(6, memoText(i));
                insert.run();
            }
            db.exec("COMMIT");
        }
        // A second connection, opened after the scope above has closed the first, so the texts are
        // read back through a fresh page cache.
        Db db(dir + "/m.db");
        db.exec("BEGIN");
        Stmt q(db, "SELECT notes FROM t ORDER BY rowid");
        Hash h;
        while (q.step()) h.text(q.columnText(0));
        db.exec("COMMIT");
        return h.value();
    }

    void sharedCreate(const std::string& dir) override {
        Db db(dir + "/t.db");
        // WAL mode is stored in the database file, so the connections that append later get it
        // without asking.
        db.exec("PRAGMA journal_mode = WAL");
        db.exec((std::string("CREATE TABLE t") + kColumns + ")").c_str());
    }

    // Each append is its own transaction, as each process's append is in the DBF systems.
    void sharedAppend(const std::string& dir, uint32_t first, uint32_t count) override {
        Db db(dir + "/t.db");
        // Unlike the journal mode, this setting belongs to the connection, so each appending
        // process has to set it.
        db.exec("PRAGMA synchronous = NORMAL");
        Stmt insert(db, kInsert);
        // Covers first to first + count - 1: with first 200 and count 100, records 200 to 299. No
        // BEGIN is issued, so each insert commits by itself.
        for (uint32_t i = first; i < first + count; ++i) {
            Record r = record(i);
            bindRecord(insert, r);
            insert.run();
        }
    }
};

}  // namespace

std::unique_ptr<System> makeSqlite() {
    return std::make_unique<Sqlite>();
}

}  // namespace bench
