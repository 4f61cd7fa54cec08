// What a Table holds: its work area, its structure and the callables the host calls back.
#ifndef ZEPHDBF_API_TABLE_STATE_H
#define ZEPHDBF_API_TABLE_STATE_H

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/dbf.h"
#include "table/format/header.h"
#include "zephdbf/zephdbf.hpp"

namespace zephdbf {

// Where the null flags of an extended table stand and each field's bits in them.
struct FieldPlaces {
    dbf::format::TableFamily family = dbf::format::TableFamily::kStandard;
    std::vector<dbf::format::NullBits> bits;  // one for each of Table::fields()
    uint32_t nullFlagsOffset = 0;             // in the record; 0: the table has none

    bool has(int32_t bit) const { return nullFlagsOffset != 0 && bit >= 0; }
    bool isNull(const uint8_t* record, uint32_t field) const {
        return has(bits[field].null) &&
               dbf::format::nullBitSet(record + nullFlagsOffset, bits[field].null);
    }
    bool isShorter(const uint8_t* record, uint32_t field) const {
        return has(bits[field].shorter) &&
               dbf::format::nullBitSet(record + nullFlagsOffset, bits[field].shorter);
    }
};

struct Table::State {
    AREA* area = nullptr;
    std::string path;
    std::vector<FieldDef> fields;
    FieldPlaces places;
    std::string languageDriver;  // level 7: the language driver the header names
    uint32_t codePage = 1252;
    std::vector<uint8_t> scratch;  // a record on its way back to the driver
    uint32_t recordLength = 0;     // the record's length, once asked for (0: not yet)
    Table* self = nullptr;         // the Table that owns this state, for call-backs
    Predicate filter;
    DBFCONDITION filterCondition{};
    // The relations this table is the parent of: the key's cargo (this state, the key).
    std::vector<std::unique_ptr<std::pair<State*, std::function<uint32_t(Table&)>>>> relations;
    bool inUnit = false;  // a change unit is open (Table::unit, append with values, update)
    // forEach visits blocks of records without moving the driver: the record the table
    // stands on meanwhile, gone to when the table is next used (0: none waits).
    uint32_t pendingGo = 0;
};

// A host value that gives its reference back when it goes.
struct Value {
    DBFVALUE v{};
    ~Value();
};
// The text a string value holds; it lives as long as the value.
std::string_view textOf(const DBFVALUE& v);
// The current record's buffer, its deletion flag first.
const uint8_t* currentRecord(AREA* area);
// The table's record length, asked of the driver once.
uint32_t recordLengthOf(Table::State& s);
void readValue(AREA* area, uint32_t field, DBFVALUE* value);
void writeValue(AREA* area, uint32_t field, DBFVALUE* value);

// Throws the work area's last error (or `what` when the area reported none).
[[noreturn]] void throwAreaError(AREA* area, const std::string& what);

// An exception that a program's callable (filter, relation key, sort condition) threw while
// the driver called it back: kept until the driver's call has returned, then thrown on, so
// that it never unwinds through the driver's half-done steps.
void keepCallbackError(std::exception_ptr error);
void rethrowCallbackError();
// Runs a program's callable for the driver: 0, or -1 with the exception kept.
template <class F>
int32_t callBack(F&& f) {
    try {
        f();
        return 0;
    } catch (...) {
        keepCallbackError(std::current_exception());
        return -1;
    }
}

// What the exception being handled says ("the change failed" for one that is no
// std::exception), for a report that a second failure followed it. Only inside a catch.
inline std::string failureBeingHandled() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "the change failed";
    }
}

// Checks a method's result; an exception of a callable comes first.
inline void check(AREA* area, int32_t result, const char* what) {
    rethrowCallbackError();
    if (result != 0) throwAreaError(area, what);
}

// Names the file that the driver calls of this thread work on, for the warnings they raise:
// a table's area (its path as remembered below), or a path while it is opened or created.
class WorkingOn {
  public:
    explicit WorkingOn(const AREA* area);
    explicit WorkingOn(const std::string& path);
    ~WorkingOn();
    WorkingOn(const WorkingOn&) = delete;
    WorkingOn& operator=(const WorkingOn&) = delete;

  private:
    const AREA* previousArea_;
    const std::string* previousPath_;
};

// Calls method `slot` of a table's area as F; the warnings of the call name the table.
template <class F, class... Args>
int32_t call(AREA* area, uint32_t slot, Args... args) {
    WorkingOn working(area);
    return reinterpret_cast<F>(reinterpret_cast<WORKAREA*>(area)->lpMethods[slot])(area, args...);
}
// Removes the files of tableFiles() that exist, links themselves; throws Error (nothing
// removed) while another program has the table open.
void removeTableFiles(const std::vector<std::string>& files);

// The path of each open table's area, from open or create until close.
void rememberAreaPath(const AREA* area, const std::string& path);
void forgetAreaPath(const AREA* area);

// The family of the format module's a layout's tables are of.
dbf::format::TableFamily familyOfLayout(Layout layout);
// The layout a table of this version byte is created in (a sort's target).
Layout layoutToCreate(uint8_t version);
// The files of a table of these fields in a layout other than the standard one.
std::vector<std::string> otherLayoutFiles(const std::string& path,
                                          const std::vector<FieldDef>& fields, Layout layout);
// Makes the files of a new table in a layout other than the standard one, empty; throws Error
// (nothing left behind) when a field does not belong in the layout or a file cannot be made.
void createInLayout(const std::string& path, const std::vector<FieldDef>& fields,
                    const CreateOptions& options, uint32_t codePage);

// The header of the open table, from the driver's header image.
void headerImage(AREA* area, dbf::format::TableLayout* header);
// The layout of the open table as its file describes it (in exclusive use with the next values
// of autoincrement fields not yet written): the header image and the descriptors, read by the
// format module.
dbf::format::TableLayout fileLayout(AREA* area);

// The code page of an open table's text: `asked` when not 0, else the one its language byte
// names, else (byte 0) the one a .cpg file beside it names, else 1252; a byte or a .cpg file
// that names no code page with a table warns through the runtime.
uint32_t tableCodePage(AREA* area, const std::string& path, uint32_t asked, Runtime& runtime);

}  // namespace zephdbf

#endif
