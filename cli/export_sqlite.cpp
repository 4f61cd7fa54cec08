// export --format sqlite: the records as a table of the table's name in a SQLite database.
// Columns: C and M TEXT; N and F INTEGER without decimals, REAL with them; D TEXT
// (YYYY-MM-DD); L INTEGER 0/1; O BLOB of the object's bytes; the other layouts' I and +
// INTEGER, their 8-byte doubles (B, and level 7's O) REAL; other kinds TEXT; a blank is
// NULL. Values are bound, never put into the SQL; the table's name is quoted as an
// identifier. The rows go in one transaction: a failure leaves the database as it was (and
// no database where there was none).
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "cli/export_scan.h"
#include "cli/field_text.h"
#include "table/format/file_names.h"

namespace zdbf {
namespace {

// A SQL identifier in double quotes, a quote in it doubled.
std::string quotedIdentifier(const std::string& name) {
    std::string out = "\"";
    for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The table's file name without folder and extension: cust for /data/cust.dbf.
std::string tableNameOf(const std::string& path) {
    const size_t dot = dbf::format::extensionDot(path);
    std::string name = path.substr(0, dot);
    const size_t sep = name.find_last_of('/');
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

// An object of the object store; level 7's O is an 8-byte double instead.
bool isObject(const zephdbf::FieldDef& f) {
    return f.type == 'O' && f.length != 8;
}
bool isDouble(const zephdbf::FieldDef& f) {
    return (f.type == 'B' || f.type == 'O') && f.length == 8;
}

const char* columnType(const zephdbf::FieldDef& f) {
    if (isObject(f)) return "BLOB";
    if (isDouble(f)) return "REAL";
    switch (f.type) {
        case 'N':
        case 'F':
            return f.decimals == 0 ? "INTEGER" : "REAL";
        case 'L':
        case 'I':
        case '+':
            return "INTEGER";
        default:
            return "TEXT";
    }
}

class Database {
  public:
    explicit Database(const std::string& path) : path_(path) {
        struct stat st;
        existed_ = ::lstat(path.c_str(), &st) == 0;
        // Never through a symbolic link: the link's target is not this command's to write.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            // A failed open still hands out a handle, which holds the reason.
            const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + path + ": " + why + " (nothing was written)");
        }
    }
    ~Database() {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
        if (!done_ && !existed_) ::unlink(path_.c_str());
    }
    void exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("cannot write");
    }
    bool hasTable(const std::string& name) {
        sqlite3_stmt* query = prepare(
            "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1 "
            "COLLATE NOCASE");
        sqlite3_bind_text(query, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
        const int step = sqlite3_step(query);
        sqlite3_finalize(query);
        if (step != SQLITE_ROW && step != SQLITE_DONE) fail("cannot read");
        return step == SQLITE_ROW;
    }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
            fail("cannot write");
        return statement;
    }
    void setInsert(sqlite3_stmt* insert) { insert_ = insert; }
    void insertRow() {
        if (sqlite3_step(insert_) != SQLITE_DONE) fail("cannot write");
        sqlite3_reset(insert_);
        sqlite3_clear_bindings(insert_);
    }
    void commit() {
        exec("COMMIT");
        done_ = true;
    }
    [[noreturn]] void fail(const std::string& what) {
        std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        if (db_ != nullptr) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw std::runtime_error(what + " " + path_ + ": " + why + " (nothing was written)");
    }

  private:
    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    bool existed_ = false;
    bool done_ = false;
};

// Binds the field's value of the current record to parameter `at`.
void bindField(sqlite3_stmt* insert, int at, zephdbf::Table& t, uint32_t i) {
    const zephdbf::FieldDef& f = t.fields()[i];
    if (isObject(f)) {
        const std::optional<zephdbf::Object> object = t.getObject(i);
        if (!object) return;  // NULL
        sqlite3_bind_blob64(insert, at, object->bytes.data(), object->bytes.size(),
                            SQLITE_TRANSIENT);
        return;
    }
    const std::optional<std::string> text = exportText(t, i);
    if (!text) return;  // a blank number, date or logical: NULL
    if (f.type == 'L') {
        sqlite3_bind_int(insert, at, *text == "true" ? 1 : 0);
    } else if (f.type == 'I' || f.type == '+') {
        sqlite3_bind_int64(insert, at, std::strtoll(text->c_str(), nullptr, 10));
    } else if (isDouble(f)) {
        sqlite3_bind_double(insert, at, std::strtod(text->c_str(), nullptr));
    } else if ((f.type == 'N' || f.type == 'F') && f.decimals == 0) {
        const char* begin = text->data() + (text->front() == '+' ? 1 : 0);
        int64_t n = 0;
        const auto [end, ec] = std::from_chars(begin, text->data() + text->size(), n);
        if (ec == std::errc() && end == text->data() + text->size()) {
            sqlite3_bind_int64(insert, at, n);
        } else {  // beyond 64 bits: the nearest REAL
            sqlite3_bind_double(insert, at, std::strtod(text->c_str(), nullptr));
        }
    } else if (f.type == 'N' || f.type == 'F') {
        sqlite3_bind_double(insert, at, std::strtod(text->c_str(), nullptr));
    } else {
        sqlite3_bind_text64(insert, at, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
}

}  // namespace

int exportAsSqlite(Session& s, const ExportRequest& r) {
    if (r.output.empty() || r.output == "-")
        throw UsageError("--format sqlite writes a database file: name it with -o FILE");
    ExportScan scan(s, r);
    zephdbf::Table& t = scan.table();
    refuseOwnFile(r.output, t.path());
    const std::string name = tableNameOf(t.path());

    std::string create = "CREATE TABLE " + quotedIdentifier(name) + " (";
    std::string insert = "INSERT INTO " + quotedIdentifier(name) + " VALUES (";
    int parameters = 0;
    auto addColumn = [&](const std::string& column, const char* type) {
        create += (parameters == 0 ? "" : ", ") + quotedIdentifier(column) + " " + type;
        insert += parameters++ == 0 ? "?" : ", ?";
    };
    if (r.deleted) addColumn("_deleted", "INTEGER");
    if (r.recno) addColumn("_recno", "INTEGER");
    for (uint32_t f : scan.fields()) addColumn(scan.column(f), columnType(t.fields()[f]));

    Database db(r.output);
    db.exec("BEGIN IMMEDIATE");
    if (db.hasTable(name)) {
        throw std::runtime_error(r.output + " has a table " + name +
                                 " already (nothing was written)");
    }
    db.exec(create + ")");
    sqlite3_stmt* row = db.prepare(insert + ")");
    db.setInsert(row);
    while (scan.next()) {
        int at = 1;
        if (r.deleted) sqlite3_bind_int(row, at++, scan.deleted() ? 1 : 0);
        if (r.recno) sqlite3_bind_int64(row, at++, scan.recno());
        for (uint32_t f : scan.fields()) {
            onField(t, f, [&] { bindField(row, at, t, f); });
            ++at;
        }
        db.insertRow();
    }
    db.commit();
    return 0;
}

}  // namespace zdbf
