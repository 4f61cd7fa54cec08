// zephdbf: dBASE-style tables (DBF, DBT memo files, object stores) for C++ programs.
//
//   zephdbf::Runtime rt;                       // loads the driver
//   auto t = rt.create("cust.dbf", {{"NAME", 'C', 20}, {"AMOUNT", 'N', 12, 2}});
//   t.append();
//   t.put("NAME", "Ann");
//   t.put("AMOUNT", 12.5);
//   t.close();
//
// Text is UTF-8 in and out; it is converted to and from the table's own code page. A failed
// call throws zephdbf::Error.
#ifndef ZEPHDBF_ZEPHDBF_HPP
#define ZEPHDBF_ZEPHDBF_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct AREA;

namespace zephdbf {

// A calendar date; a default-constructed date is blank.
struct Date {
    int year = 0;
    int month = 0;
    int day = 0;

    bool blank() const { return year == 0; }
    // "YYYY-MM-DD" or "YYYYMMDD"; empty text gives the blank date. Throws Error when invalid.
    static Date parse(std::string_view text);
    std::string iso() const;  // "YYYY-MM-DD", empty for blank
    bool operator==(const Date&) const = default;
};

// A date and a time of day to the millisecond (the T fields of the extended layout); a
// default-constructed one is blank.
struct DateTime {
    Date date;
    uint32_t millisecond = 0;  // since midnight, 0 to 86399999

    bool blank() const { return date.blank(); }
    // "YYYY-MM-DDTHH:MM:SS[.mmm]" (or a space for the T), "YYYY-MM-DD" (midnight); empty text
    // gives the blank date-time. Throws Error when invalid.
    static DateTime parse(std::string_view text);
    std::string iso() const;  // "YYYY-MM-DDTHH:MM:SS.mmm", empty for blank
    bool operator==(const DateTime&) const = default;
};

// The layouts a table can be created in. Tables of every layout other software writes are
// opened as they are (TableInfo::layout names theirs).
enum class Layout {
    Standard,  // version 0x03 (0x83 with a DBT memo file): read by every program of the kind
    // Version 0x30: the binary field types I B Y T V Q and G P, nullable fields (their flags in
    // the hidden _NullFlags field) and memo texts in an FPT file.
    Extended,
    FptMemo,  // version 0xF5: the standard field types, memo texts in an FPT file
    Level4,   // version 0x8B (0x03 without memo fields): memo texts in a level-4 DBT file
};

// A failed call: the driver's sub-code and general code, the OS error, the file and a
// readable one-line message.
class Error : public std::runtime_error {
  public:
    Error(const std::string& message, uint32_t subCode = 0, uint32_t genCode = 0,
          uint32_t osCode = 0, std::string file = {}, std::string operation = {});
    uint32_t subCode() const { return subCode_; }
    uint32_t genCode() const { return genCode_; }
    uint32_t osCode() const { return osCode_; }
    const std::string& file() const { return file_; }
    const std::string& operation() const { return operation_; }

  private:
    uint32_t subCode_, genCode_, osCode_;
    std::string file_, operation_;
};

// The type letters: C character, N F numeric, D date, L logical, M memo, O object (standard
// layout); in the extended layout also I integer (4 bytes), B double (8), Y currency (8, four
// decimals), T date-time (8), V varchar and Q varbinary (1-254), G general and P picture
// (bytes in the memo file); in level-4 and FPT-memo tables B, G and P hold bytes in the memo
// file; level-7 tables (read only) have I integer (4), + autoincrement (4), O double (8) and
// @ timestamp (8) besides C N F D L M, and names of up to 32 bytes. Fields of a fixed width
// take it whatever length is given.
struct FieldDef {
    std::string name;
    char type = 'C';
    uint32_t length = 0;
    uint32_t decimals = 0;
    uint32_t offset = 0;    // filled in for open tables
    bool nullable = false;  // extended layout: the field may hold null (no value)
    // Extended layout, I fields: the table hands out the values on append (TableInfo says the
    // next one); a value put into the field is ignored, with a warning.
    bool autoIncrement = false;
};

struct OpenOptions {
    bool shared = false;
    bool readOnly = false;
    uint32_t codePage = 0;  // 0: from the table's language byte
};

struct CreateOptions {
    bool ansi = true;
    uint32_t codePage = 0;  // 0: 1252 for ANSI tables, 437 for OEM tables
    bool shared = false;
    // A create never replaces a file: an existing table, memo file or object store of the
    // new table's names (or a symbolic link of one) makes it fail. With replace, those files
    // are removed first (a link itself, never what it points to); refused while another
    // program has the table open.
    bool replace = false;
    // The layout of the new table; fields of types only another layout has, or nullable
    // fields, need that layout.
    Layout layout = Layout::Standard;
};

struct Object {
    std::string type;  // the object's type text, e.g. "Package"
    std::vector<uint8_t> bytes;
};

struct SortKey {
    std::string field;
    bool descending = false;
    bool noCase = false;
};

class Table;
using Predicate = std::function<bool(Table&)>;

// Which records a sort takes; by default all of them from the top.
struct SortScope {
    Predicate forCondition;
    Predicate whileCondition;
    uint32_t start = 0;   // non-zero: begin at this record (the rest of the table)
    int32_t next = 0;     // non-zero: at most this many records
    uint32_t record = 0;  // non-zero: only this record
};

// Facts from the table's header.
struct TableInfo {
    uint8_t version = 0;
    int year = 0, month = 0, day = 0;  // last update as stored (year in full)
    uint32_t records = 0;
    uint32_t headerLength = 0;
    uint32_t recordLength = 0;
    uint8_t languageByte = 0;
    std::string languageDriver;  // level 7: the language driver its header names ("DBWINUS0")
    uint32_t codePage = 0;
    bool ansi = false;
    bool memo = false;
    // The memo file's layout: "level-3 DBT" (whose texts cannot hold the bytes 0x00 and
    // 0x1A), "level-4 DBT" or "FPT" (whose texts carry their length and hold any byte), or
    // "unknown"; empty without a memo file.
    std::string memoLayout;
    bool objectStore = false;
    std::string layout;            // what the version byte names: "standard", "extended", ...
    bool productionIndex = false;  // other software keeps an index file of its own for it
    Layout layoutToCreate = Layout::Standard;  // the layout a copy of the table is created in
    // The autoincrement fields: the value the next appended record gets, and the step.
    struct AutoIncrement {
        std::string field;
        uint32_t next = 0;
        uint32_t step = 0;
    };
    std::vector<AutoIncrement> autoIncrements;
};

// Something off about a file that the library worked on all the same: a table whose header
// counts more records than the file holds, a language byte that names no code page, an
// internal check that failed. The operation went on; its result stands.
struct Warning {
    std::string file;    // the file concerned (empty when no file is known)
    std::string text;    // what is off and what the library does about it, for users
    std::string detail;  // for developers: the check that failed and where (may be empty)
};
using WarningHandler = std::function<void(const Warning&)>;

// The files a table of these fields at this path consists of: the table itself (".DBF" added
// to a name without extension), then its memo file and its object store where its fields
// need them.
std::vector<std::string> tableFiles(const std::string& path, const std::vector<FieldDef>& fields,
                                    Layout layout = Layout::Standard);

class Runtime;
struct FieldPlaces;  // the library's own: where a table keeps its null flags

// The current record of a table, read in place: the driver's record buffer, loaded once, its
// fields decoded on demand. It stays valid until the table moves, writes a field or closes;
// Table::forEach moves it along. The getters take the field's index and throw Error for a
// field of another type, as Table's do.
class RecordView {
  public:
    uint32_t recno() const { return recno_; }  // the record's number
    bool deleted() const;
    std::string_view bytes(uint32_t field) const;  // the field's bytes as stored
    // C: the text without trailing spaces, as UTF-8. A view of the record's own bytes when
    // they are ASCII, else of the view's copy for that field.
    std::string_view text(uint32_t field);
    // N and F, as Table::getNumberText and getNumber: no copy and no allocation.
    std::optional<std::string_view> numberText(uint32_t field) const;
    std::optional<double> number(uint32_t field) const;
    Date date(uint32_t field) const;
    std::optional<bool> logical(uint32_t field) const;
    // The kinds of the extended layout and of level 7 (its I and + are integers, O a real
    // and @ a date-time; a blank one, all bytes zero, has no value), as Table's getters of
    // the same names.
    bool isNull(uint32_t field) const;
    std::optional<int64_t> integer(uint32_t field) const;
    std::optional<DateTime> dateTime(uint32_t field) const;
    std::optional<int64_t> currencyUnits(uint32_t field) const;
    std::optional<double> real(uint32_t field) const;

  private:
    friend class Table;
    // The bytes of field `index`, which must be of `type` (N takes F too).
    std::string_view field(uint32_t index, char type, const char* what) const;
    bool level7() const;  // the table is of level 7, whose binary kinds have their own form
    const uint8_t* record_ = nullptr;
    uint32_t recno_ = 0;
    const std::vector<FieldDef>* fields_ = nullptr;
    const FieldPlaces* places_ = nullptr;  // null flags of the table, when it has them
    uint32_t codePage_ = 0;
    std::vector<std::string> converted_;  // per field, text that needed conversion
};

class RecordWriter;

class Table {
  public:
    Table(Table&&) noexcept;
    Table& operator=(Table&&) noexcept;
    // Closes the table. A close that fails here (the last flush or the object store's commit
    // could not be written) cannot throw: it becomes a warning of the runtime. Call close() to
    // have the failure thrown instead.
    ~Table();

    // cursor
    void goTop();
    void goBottom();
    void go(uint32_t recno);
    void skip(int32_t count = 1);
    bool bof();
    bool eof();
    uint32_t recno();
    uint32_t count();

    // The current record in place (see RecordView).
    RecordView view();
    // Visits each record from the top as skip() reaches it (a filter and the deleted setting
    // apply) until `visit` returns false or the end of file; the table stays where it stopped.
    // With `from`, the visits begin at the record go(from) reaches instead of the top.
    void forEach(const std::function<bool(RecordView&)>& visit, uint32_t from = 0);

    // structure
    const std::vector<FieldDef>& fields() const;
    int fieldIndex(std::string_view name) const;  // -1 when there is none
    uint32_t index(std::string_view name) const;  // throws Error when there is none
    TableInfo info() const;
    const std::string& path() const;
    uint32_t codePage() const;

    // values (index or name)
    // Values are read from the current record; a field of another type than the getter's
    // throws Error (getString and getMemo take any field).
    std::string getString(uint32_t field);  // C (trailing spaces removed), M, other types as text
    // N and F: the number as its decimal text stands in the field ("-12.50"), digit for digit;
    // null for a blank, the overflow asterisks, or bytes that hold no number.
    std::optional<std::string> getNumberText(uint32_t field);
    std::optional<double> getNumber(uint32_t field);  // getNumberText's number, nearest double
    Date getDate(uint32_t field);                     // blank (or invalid bytes): a blank Date
    // T t Y y true, F f N n false; null for a blank (a space), "?" or any other byte.
    std::optional<bool> getLogical(uint32_t field);
    std::string getMemo(uint32_t field);
    std::optional<Object> getObject(uint32_t field);
    std::string raw(uint32_t field);  // the field's bytes as stored

    // The kinds of the other layouts. A field that holds null gives nullopt (see isNull).
    bool isNull(uint32_t field);  // the null flags say it holds no value (false without them)
    // Level 7's kinds are read with the same getters: I and + by getInteger, O by getReal,
    // @ by getDateTime; a blank one of them (all bytes zero) gives nullopt.
    std::optional<int64_t> getInteger(uint32_t field);  // I (and level 7's +)
    // B (a double), and I, Y, N, F as the nearest double.
    std::optional<double> getReal(uint32_t field);
    // T as it stands; D at midnight. Nullopt for a blank one.
    std::optional<DateTime> getDateTime(uint32_t field);
    // Y: the amount in 1/10000, and as its decimal text with four decimals ("-12.3456").
    std::optional<int64_t> getCurrencyUnits(uint32_t field);
    std::optional<std::string> getCurrency(uint32_t field);
    // G P B Q and M: the bytes as the memo file or the field holds them, with no code page;
    // V as well. Nullopt for null; an empty vector for no bytes.
    std::optional<std::vector<uint8_t>> getBytes(uint32_t field);

    void put(uint32_t field, std::string_view text);  // C and M
    void put(uint32_t field, const char* text) { put(field, std::string_view(text)); }
    // A double is written as its shortest decimal form (1.005 is 1.005, not 1.00499999...),
    // rounded half away from zero to the field's decimals; one that does not fit throws.
    void put(uint32_t field, double number);
    // N and F from decimal text, never through binary floating point: "[+-]digits[.digits]"
    // with an optional exponent ("1.5e3" is written 1500). More decimals than the field has
    // are rounded half away from zero on the digits; more digits than it holds throw, and so
    // does text that is no number. 12345678901234567890 in N(20) is stored as it is.
    void putNumberText(uint32_t field, std::string_view text);
    void put(uint32_t field, int number) { put(field, double(number)); }
    void put(uint32_t field, const Date& date);
    void put(uint32_t field, bool value);
    void putObject(uint32_t field, const Object& object);
    void putBlank(uint32_t field);  // spaces (a blank date, number, logical, memo)
    // The whole current record at once: `record` is its bytes as stored, deletion flag first,
    // exactly the record's length (throws Error otherwise). The bytes are taken as they are:
    // for programs that lay out fields themselves, as a copy or an import does.
    void putRecord(std::string_view record);
    // I, and B, Y, N, F (exactly where the number fits).
    void put(uint32_t field, int64_t number);
    void put(uint32_t field, const DateTime& value);  // T (D takes the date)
    // Y from decimal text ("12.5", never through a double), rounded half away from zero to
    // four decimals; from a count of 1/10000.
    void putCurrency(uint32_t field, std::string_view decimalText);
    void putCurrencyUnits(uint32_t field, int64_t units);
    // G P B Q V and M: the bytes as they are, with no code page.
    void putBytes(uint32_t field, const std::vector<uint8_t>& bytes);
    // Makes a nullable field null; throws Error for a field that is not nullable.
    void putNull(uint32_t field);
    // Writes the fields `fill` puts into the current record with one write-back (see
    // RecordWriter); when fill throws, the record stays as it was and the error goes on.
    void write(const std::function<void(RecordWriter&)>& fill);

    std::string getString(std::string_view name) { return getString(index(name)); }
    std::optional<std::string> getNumberText(std::string_view name) {
        return getNumberText(index(name));
    }
    std::optional<double> getNumber(std::string_view name) { return getNumber(index(name)); }
    Date getDate(std::string_view name) { return getDate(index(name)); }
    std::optional<bool> getLogical(std::string_view name) { return getLogical(index(name)); }
    void putNumberText(std::string_view name, std::string_view text) {
        putNumberText(index(name), text);
    }
    std::optional<Object> getObject(std::string_view name) { return getObject(index(name)); }
    bool isNull(std::string_view name) { return isNull(index(name)); }
    std::optional<int64_t> getInteger(std::string_view name) { return getInteger(index(name)); }
    std::optional<double> getReal(std::string_view name) { return getReal(index(name)); }
    std::optional<DateTime> getDateTime(std::string_view name) { return getDateTime(index(name)); }
    std::optional<int64_t> getCurrencyUnits(std::string_view name) {
        return getCurrencyUnits(index(name));
    }
    std::optional<std::string> getCurrency(std::string_view name) {
        return getCurrency(index(name));
    }
    std::optional<std::vector<uint8_t>> getBytes(std::string_view name) {
        return getBytes(index(name));
    }
    void putCurrency(std::string_view name, std::string_view decimalText) {
        putCurrency(index(name), decimalText);
    }
    void putCurrencyUnits(std::string_view name, int64_t units) {
        putCurrencyUnits(index(name), units);
    }
    void putBytes(std::string_view name, const std::vector<uint8_t>& bytes) {
        putBytes(index(name), bytes);
    }
    void putNull(std::string_view name) { putNull(index(name)); }
    template <class V>
    void put(std::string_view name, const V& value) {
        put(index(name), value);
    }
    void put(std::string_view name, const char* text) { put(index(name), std::string_view(text)); }

    // records
    // Appends a blank record and makes it current (in shared use it is in the file at once,
    // blank, until its values are written back).
    void append(bool releaseLocks = true);
    // Appends a record that `fill` fills (with put): it reaches the file whole, in one write,
    // so that readers never see it blank or half-filled. When fill or a write fails no record
    // is left and the error is thrown on: in exclusive use the table and memo file are as
    // before; in shared use a record already in the file is removed when it is still the last
    // one, else marked deleted. Returns the new record's number. (In exclusive use without
    // write-through the record reaches the disk at flush or close: to make that write part of
    // the unit, append and flush inside unit().)
    uint32_t appendRecord(const std::function<void(Table&)>& fill, bool releaseLocks = true);
    // Appends `count` records that `fill` fills, the i-th (i from 0 to count - 1) through a
    // RecordWriter over a blank record, and makes the last one current; returns the first
    // one's number (0 for none). In exclusive use the records go to the driver a block at a
    // time and land in the table's pages with a copy per page, no write-back per record; the
    // count reaches the disk at flush or close (at once with write-through). They land all or
    // none: when fill or a write fails the table is as before and the error is thrown on. In
    // shared use each record lands whole on its own, as with appendRecord, and those filled
    // before a failure stay.
    uint32_t appendRecords(uint32_t count,
                           const std::function<void(RecordWriter&, uint32_t)>& fill);
    // Changes records `first` to first + count - 1 (by number: the filter and the deleted
    // setting do not apply) through `change`, given a RecordWriter over the record as it
    // stands and its number; the table then stands on the last of them. In exclusive use the
    // records are read and written back a block at a time, each page that changed once. When
    // change throws, the records before the one it failed on stay changed, that one and those
    // after stay as they were, and the error is thrown on. In shared use each record is
    // written back on its own, as with write, and needs its lock (or the file lock). Throws
    // Error, changing nothing, when a number is not in the table.
    void updateRecords(uint32_t first, uint32_t count,
                       const std::function<void(RecordWriter&, uint32_t)>& change);
    // Changes the current record through `change` (with put): all its changes reach the
    // file, or none do, the record is read again as the file has it and the error is thrown
    // on. In shared use, lock the record first. A memo text it writes takes new blocks: the
    // old text must stay readable until the record points past it.
    void update(const std::function<void(Table&)>& change);
    // Runs `work`, a group of appends, as one unit. In exclusive use, when it throws, the
    // table's records and count and the memo file go back to what they were before it (changes
    // written back to records that were there before are not undone) and the error is thrown
    // on. In shared use each append stands alone: those that returned have landed. An append
    // or update that fails inside a unit rolls the whole unit back.
    void unit(const std::function<void()>& work);
    void remove();  // mark deleted
    void recall();
    bool deleted();

    // shared use
    bool lockRecord(uint32_t recno = 0, bool keepOtherLocks = false);
    bool lockFile();
    void unlock(uint32_t recno = 0);  // 0: every lock

    // maintenance
    void flush();
    void pack();
    void zap();
    // Fills `target` (normally an empty table of the same structure) in key order.
    void sortInto(Table& target, const std::vector<SortKey>& keys, const SortScope& scope = {});

    // filters and relations
    void setFilter(Predicate predicate);
    void clearFilter();
    // The child follows this table: its record is the number the key gives.
    void setRelation(Table& child, std::function<uint32_t(Table&)> key);
    void clearRelations();

    // Flushes and closes; throws Error when that fails (the table is closed all the same).
    void close();
    bool isOpen() const;

    // The host work area, for programs that call driver methods themselves.
    AREA* area() const;

    struct State;  // the library's own

  private:
    friend class Runtime;
    explicit Table(std::unique_ptr<State> state);
    // forEach's visits: of the current record, or of the records from it on in blocks;
    // false when the visit said stop.
    bool visitCurrent(const std::function<bool(RecordView&)>& visit, RecordView& view);
    bool visitBlocks(const std::function<bool(RecordView&)>& visit, RecordView& view);
    void closeReportingFailure() noexcept;            // for the destructor and move assignment
    std::string_view bytesOf(const FieldDef& field);  // in the current record
    // Writes the field's bytes (and makes it not null); `shorter` sets a variable field's
    // shorter-value bit.
    void putFieldBytes(const FieldDef& field, std::string_view bytes, bool shorter = false);
    void putBinaryNumber(const FieldDef& field, double number);  // I B Y
    // Fails unless field `index` is of one of these type letters; gives its definition.
    const FieldDef& fieldOf(uint32_t index, std::string_view letters, const char* what) const;
    std::unique_ptr<State> s_;
};

// Several fields of the current record written with one call (Table::write): each value is
// laid out by the format module into a copy of the record, at once and once, and the record
// goes back to the driver whole when the fill returns (the locking and read-only rules of put
// apply). A value that does not fit throws Error as put does, and then nothing is written.
// Takes C, N, F, D and L fields; memo, object and the other fields go through Table::put.
class RecordWriter {
  public:
    RecordWriter& put(uint32_t field, std::string_view text);  // C
    RecordWriter& put(uint32_t field, const char* text) {
        return put(field, std::string_view(text));
    }
    RecordWriter& put(uint32_t field, double number);  // N, F: as Table::put
    RecordWriter& put(uint32_t field, int number) { return put(field, double(number)); }
    RecordWriter& putNumberText(uint32_t field, std::string_view text);  // as Table's
    RecordWriter& put(uint32_t field, const Date& date);
    RecordWriter& put(uint32_t field, bool value);
    RecordWriter& putBlank(uint32_t field);
    // The whole record as its bytes are stored, deletion flag first (as Table::putRecord
    // takes it). Throws Error, changing nothing, unless it is the record's length.
    RecordWriter& putRecord(std::string_view record);

  private:
    friend class Table;
    // The bytes of field `index` in the copy; throws Error unless its type is one of `types`.
    uint8_t* field(uint32_t index, const char* types, const char* what);
    Table::State* s_ = nullptr;
    uint8_t* record_ = nullptr;  // the copy being filled
};

class Runtime {
  public:
    // Loads the driver: the path given, else $ZEPHDBF_DRIVER, else the build's or the
    // installed ZEPHDBF.RDD.
    explicit Runtime(const std::string& driverPath = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Table open(const std::string& path, const OpenOptions& options = {});
    Table create(const std::string& path, const std::vector<FieldDef>& fields,
                 const CreateOptions& options = {});

    // Seconds lock requests keep retrying (0: one try), from 0 to kMaxLockTimeout (the
    // milliseconds the host's setting holds, about 49 days); throws Error for any other
    // value, NaN included.
    static constexpr double kMaxLockTimeout = 4294967.0;
    void setLockTimeout(double seconds);
    // Whether record moves pass over records marked deleted.
    void setHideDeleted(bool hide);
    // Whether tables in exclusive use write each record through to the file when it is
    // written back (an appended one with the header's count), instead of at flush and close:
    // a program killed between flushes then loses no record that was written back.
    void setWriteThrough(bool on);

    // Warnings of the library's calls go to the handler set here, at once, in the order they
    // arise. Without a handler (the default, or after an empty one is set) they are kept in
    // the list that warnings() returns. The library never prints them.
    void setWarningHandler(WarningHandler handler);
    const std::vector<Warning>& warnings() const;
    void clearWarnings();
    // Raises a warning the same way as the library's own (for a program's or tool's checks).
    void warn(std::string file, std::string text, std::string detail = {});

    // Long work (pack, sort) says how far it has come through the handler set here: the
    // work's name ("pack", "sort", "sort: writing"), the steps done and all steps, every few
    // thousand records. One handler serves the process; an empty one removes it. The handler
    // must not throw: it is called from inside the driver's work.
    using ProgressHandler =
        std::function<void(const std::string& work, uint64_t done, uint64_t total)>;
    void setProgressHandler(ProgressHandler handler);

  private:
    struct Warnings;
    void installWarnings();
    void removeWarnings();
    uint32_t driver_;
    std::unique_ptr<Warnings> warnings_;
    ProgressHandler progress_;
};

}  // namespace zephdbf

#endif
