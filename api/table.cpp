/*
 * Carries out the operations of an open table by calling the driver's methods on its work area and
 * turning failures into exceptions through check. Most methods reach the driver through area(),
 * which refuses a closed table and first makes any move that a block visit left pending; forEach
 * and its helpers hold the area directly to save work per record. The State stays at one heap
 * address, where filters and relations refer to it, and its self pointer follows the Table when
 * that is moved. Reads decode the current record's bytes or ask the driver for a value. Writes
 * hand over one value or a whole patched record.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "api/table_state.h"
#include "host/codepage/codepage.h"
#include "host/runtime.h"
#include "table/format/field_kind.h"
#include "table/format/memo_layout.h"

namespace zephdbf {
namespace {

DBFMETHOD* methods(AREA* area) {
    return reinterpret_cast<WORKAREA*>(area)->lpMethods;
}

// Called by the driver for the condition that setFilter installs. The cargo is the State and not
// the Table, because the Table may be moved while the filter is set; self leads to where it is
// now. callBack stands between the program's function and the driver, and what that function
// throws comes out later, through check.
int32_t evalPredicate(AREA*, void* cargo, DBFVALUE* result) {
    auto* s = static_cast<Table::State*>(cargo);
    return callBack([&] { zrtValueLogical(result, s->filter(*s->self) ? 1 : 0); });
}

// Ties one condition of a sort to its function and table. It lives on the stack of sortInto for a
// single call, so a plain Table pointer is enough here.
struct ScopeCondition {
    Predicate predicate;
    Table* table;
    DBFCONDITION condition{};
};

int32_t evalScope(AREA*, void* cargo, DBFVALUE* result) {
    auto* c = static_cast<ScopeCondition*>(cargo);
    return callBack([&] { zrtValueLogical(result, c->predicate(*c->table) ? 1 : 0); });
}

// The pair holds the parent's State and the program's key function. The function is given the
// parent Table, through self, and the number it returns is passed on as the relation's value.
int32_t relationKey(AREA*, void* cargo, DBFVALUE* result) {
    auto* r = static_cast<std::pair<Table::State*, std::function<uint32_t(Table&)>>*>(cargo);
    return callBack([&] { zrtValueInt(result, int32_t(r->second(*r->first->self))); });
}

// Moves the driver to the record forEach's visit stands on, before anything else uses the
// table.
void goToPending(Table::State& s) {
    // A pendingGo of 0 means no move is waiting. It is cleared before the call, so a move that
    // fails is reported once and not tried again by each later use of the table.
    const uint32_t recno = std::exchange(s.pendingGo, 0);
    check(s.area, call<DBFM_ULONG>(s.area, SLOT_GOTO, recno), "go to a record");
}

// Records may be visited from blocks read in one request where no other part follows each
// move: exclusive use (no other program changes them), no filter, no hiding of deleted
// records, and no relation on either side.
bool visitsInBlocks(AREA* a) {
    auto answer = [a](uint32_t code) {
        DBFVALUE v{};
        // A question the driver fails to answer counts as 1, which rules out block reading and
        // leaves the slower route that makes no assumptions.
        return call<DBFM_INFO>(a, SLOT_INFO, code, &v) == 0 ? v.ulValue : 1;
    };
    return a->fFilter == 0 && a->lpChildRelations == nullptr &&
           zrtSettingGet(ZRT_SET_DELETED) == 0 && answer(DBF_INFO_SHARED) == 0 &&
           answer(ZRT_INFO_PARENTCOUNT) == 0;
}

}  // namespace

// Driver calls may leave a host string or object in v. Clearing it here also covers the paths that
// leave by an exception.
Value::~Value() {
    zrtValueClear(&v);
}

// The view points into the host's string and is good only as long as the value holds it. A value
// of another type, or one with no string, gives an empty view.
std::string_view textOf(const DBFVALUE& v) {
    if (v.uiType != DBF_T_STRING || v.ulValue == 0) return {};
    auto* s = reinterpret_cast<HostString*>(v.ulValue);
    return std::string_view(zrtStrText(s), zrtStrLen(s));
}

// The pointer comes from the driver and nothing is copied here, so callers decode or copy the
// bytes before they move the table or write to it.
const uint8_t* currentRecord(AREA* area) {
    uint8_t* record = nullptr;
    check(area, call<DBFM_GETREC>(area, SLOT_GETREC, &record), "read the record");
    return record;
}

void readValue(AREA* area, uint32_t field, DBFVALUE* value) {
    check(area, call<DBFM_FIELDVALUE>(area, SLOT_GETVALUE, field, value), "read a field");
}

void writeValue(AREA* area, uint32_t field, DBFVALUE* value) {
    check(area, call<DBFM_FIELDVALUE>(area, SLOT_PUTVALUE, field, value), "write a field");
}

void headerImage(AREA* area, dbf::format::TableLayout* header) {
    Value v;
    check(area, call<DBFM_INFO>(area, SLOT_INFO, DBF_INFO_HEADER_IMAGE, &v.v), "read the header");
    const std::string_view image = textOf(v.v);
    // readHeader gets a pointer and no length, so the size has to be right before the call.
    if (image.size() != dbf::format::kHeaderSize) throw Error("the driver gave no header image");
    dbf::format::readHeader(reinterpret_cast<const uint8_t*>(image.data()), header);
}

Table::Table(std::unique_ptr<State> state) : s_(std::move(state)) {
    s_->self = this;
}
// The table moved from is left without a State; isOpen then says false and area() throws. The
// check on s_ allows moving from such a table again.
Table::Table(Table&& other) noexcept : s_(std::move(other.s_)) {
    if (s_) s_->self = this;
}
Table& Table::operator=(Table&& other) noexcept {
    // Without this test, assigning a table to itself would close it. The old table is closed by
    // the variant that cannot throw, since this operator is noexcept.
    if (this != &other) {
        closeReportingFailure();
        s_ = std::move(other.s_);
        if (s_) s_->self = this;
    }
    return *this;
}
Table::~Table() {
    closeReportingFailure();
}

// A destructor cannot throw, yet a failed close may have lost what was written since the last
// flush: the failure goes to the runtime's warnings so that it is never lost without a word.
void Table::closeReportingFailure() noexcept {
    try {
        close();
    } catch (const std::exception& e) {
        try {
            // s_ is set here, because close() throws only for a table that was open.
            WorkingOn file(s_->path);
            zrtAssert("close", e.what(), __FILE__, __LINE__);
            rethrowCallbackError();  // a handler that throws cannot reach out of here
        } catch (...) {
        }
    } catch (...) {
    }
}

// The gate to the driver for most methods. Because it makes the pending move first, code called
// from a forEach visit finds the driver on the record being visited.
AREA* Table::area() const {
    if (!s_ || s_->area == nullptr) throw Error("the table is closed");
    if (s_->pendingGo != 0) goToPending(*s_);
    return s_->area;
}
// Looks at the State alone and makes no pending move, so asking does not end a block visit.
bool Table::isOpen() const {
    return s_ && s_->area != nullptr;
}
// Still answers after close(), which keeps the State and drops only the area. A table that was
// moved from has no State and must not be asked.
const std::string& Table::path() const {
    return s_->path;
}
uint32_t Table::codePage() const {
    return s_->codePage;
}
const std::vector<FieldDef>& Table::fields() const {
    return s_->fields;
}

// A second call does nothing. Even when the driver reports a failure the area is released and the
// table counts as closed, so the destructor does not try again.
void Table::close() {
    if (!isOpen()) return;
    AREA* a = s_->area;
    int32_t rc = call<DBFM_AREA>(a, SLOT_CLOSE);
    std::string error;
    // Fetched before the release, because the text is asked of the area.
    if (rc != 0) error = zrtLastErrorText(a);
    zrtAreaRelease(a);
    forgetAreaPath(a);
    s_->area = nullptr;
    if (rc != 0) throw Error(error.empty() ? "cannot close " + s_->path : error);
}

// ---- cursor ----

void Table::goTop() {
    // area() is called twice here and in the methods below. Whichever call runs first makes a
    // pending move, and the other finds none left.
    check(area(), call<DBFM_AREA>(area(), SLOT_GOTOP), "go top");
}
void Table::goBottom() {
    check(area(), call<DBFM_AREA>(area(), SLOT_GOBOTTOM), "go bottom");
}
void Table::go(uint32_t recno) {
    AREA* a = area();
    check(a, call<DBFM_ULONG>(a, SLOT_GOTO, recno), "go to a record");
}
void Table::skip(int32_t count) {
    check(area(), call<DBFM_LONG>(area(), SLOT_SKIP, count), "skip");
}
bool Table::bof() {
    uint32_t f = 0;
    check(area(), call<DBFM_FLAG>(area(), SLOT_BOF, &f), "read the cursor");
    return f != 0;
}
bool Table::eof() {
    uint32_t f = 0;
    check(area(), call<DBFM_FLAG>(area(), SLOT_EOF, &f), "read the cursor");
    return f != 0;
}
uint32_t Table::recno() {
    DBFVALUE v{};
    check(area(), call<DBFM_VALUE>(area(), SLOT_RECNO, &v), "read the cursor");
    return uint32_t(v.ulValue);
}
uint32_t Table::count() {
    uint32_t n = 0;
    call<DBFM_COUNT>(area(), SLOT_RECCOUNT, &n);
    return n;
}

// The view copies no data: it points at the driver's record and at the fields and places in the
// State. It must not outlive the State, and its bytes are those of this record only until the
// driver moves on. Moving the Table does no harm, since the State keeps its address.
RecordView Table::view() {
    RecordView v;
    AREA* a = area();
    {
        // The record and its number under one WorkingOn: a go-to and a view per record is the
        // whole of a random read.
        WorkingOn working(a);
        uint8_t* record = nullptr;
        check(a, reinterpret_cast<DBFM_GETREC>(methods(a)[SLOT_GETREC])(a, &record),
              "read the record");
        DBFVALUE recno{};
        check(a, reinterpret_cast<DBFM_VALUE>(methods(a)[SLOT_RECNO])(a, &recno),
              "read the cursor");
        v.record_ = record;
        v.recno_ = uint32_t(recno.ulValue);
    }
    v.fields_ = &s_->fields;
    v.places_ = &s_->places;
    v.codePage_ = s_->codePage;
    return v;
}

// Visits records until visit returns false or the end of file comes; from = 0 starts at the top,
// another number at that record. The first record decides the route: blocks where visitsInBlocks
// allows them, otherwise one record at a time. The loop at the end serves both, as a block run
// that ends early leaves the driver on the record from which the next skip continues.
void Table::forEach(const std::function<bool(RecordView&)>& visit, uint32_t from) {
    RecordView v;
    // Filled once for the whole run; only the record pointer and the number change from visit to
    // visit.
    v.fields_ = &s_->fields;
    v.places_ = &s_->places;
    v.codePage_ = s_->codePage;
    // The driver's methods called straight, under one WorkingOn: a filter's call-back may
    // have thrown even when the move succeeded, so that is checked for where there is one.
    const bool filtered = bool(s_->filter);
    auto checked = [&](AREA* a, int32_t result, const char* what) {
        if (result != 0 || filtered) check(a, result, what);
    };
    AREA* a = area();
    WorkingOn working(a);
    if (from == 0) {
        checked(a, reinterpret_cast<DBFM_AREA>(methods(a)[SLOT_GOTOP])(a), "go top");
    } else {
        checked(a, reinterpret_cast<DBFM_ULONG>(methods(a)[SLOT_GOTO])(a, from), "go to a record");
    }
    // An empty table, or a start past the last record, ends here without a visit.
    if (a->fEof != 0) return;
    if (!filtered && visitsInBlocks(a)) {
        // False means the visit asked to stop. True means the driver again stands on the last
        // record visited, or where the visit moved it.
        if (!visitBlocks(visit, v)) return;
        a = area();
    } else {
        if (!visitCurrent(visit, v)) return;
        a = area();  // the visit may have closed the table
    }
    for (;;) {
        checked(a, reinterpret_cast<DBFM_LONG>(methods(a)[SLOT_SKIP])(a, 1), "skip");
        // Read from the area itself: the move just made left no relation pending for the
        // end-of-file method to force first.
        if (a->fEof != 0) return;
        if (!visitCurrent(visit, v)) return;
        a = area();  // the visit may have closed the table
    }
}

// Visits the record the driver stands on and passes on the visit's answer. It takes the area
// without the checks of area(), so the caller must know that the table is open and no move is
// pending.
bool Table::visitCurrent(const std::function<bool(RecordView&)>& visit, RecordView& v) {
    AREA* a = s_->area;
    uint8_t* record = nullptr;
    const bool filtered = bool(s_->filter);
    int32_t result = reinterpret_cast<DBFM_GETREC>(methods(a)[SLOT_GETREC])(a, &record);
    // Without a filter a result of 0 is enough. With one, the predicate may have thrown although
    // the driver reports success, and only check brings that out.
    if (result != 0 || filtered) check(a, result, "read the record");
    v.record_ = record;
    DBFVALUE recno{};
    result = reinterpret_cast<DBFM_VALUE>(methods(a)[SLOT_RECNO])(a, &recno);
    if (result != 0 || filtered) check(a, result, "read the cursor");
    v.recno_ = uint32_t(recno.ulValue);
    return visit(v);
}

// From the current record to the last, the records are read a block at a time and visited
// there; the driver stays put while the table's record waits in pendingGo. A visit that uses
// the table has it moved there first, and leaves the rest to the skip after it (true).
bool Table::visitBlocks(const std::function<bool(RecordView&)>& visit, RecordView& v) {
    AREA* a = s_->area;
    DBFVALUE value{};
    check(a, reinterpret_cast<DBFM_VALUE>(methods(a)[SLOT_RECNO])(a, &value), "read the cursor");
    // The last record number is read once. It cannot go stale during the run: a visit that appends
    // records uses the table, and that ends the block reading.
    const uint32_t first = uint32_t(value.ulValue), last = count();
    constexpr uint32_t kBlockBytes = 64u << 10;
    const uint32_t length = recordLengthOf(*s_);
    // Records of 100 bytes give 65536 / 100 = 655 to a block. A record longer than the block would
    // give 0, so at least one is read at a time.
    const uint32_t perBlock = std::max<uint32_t>(1, kBlockBytes / length);
    // No larger than what is left to read: ten remaining records of 100 bytes take 1000 bytes, not
    // 64 KB.
    std::vector<uint8_t> bytes(size_t(std::min(perBlock, last - first + 1)) * length);
    try {
        for (uint32_t next = first; next <= last;) {
            // Asks for a full block or for the rest, whichever is less, starting at next. After
            // the call ulCount tells how many records to visit.
            DBFRECORDBLOCK block{bytes.data(), std::min(perBlock, last - next + 1), next};
            DBFVALUE pointer{};
            pointer.ulValue = reinterpret_cast<uintptr_t>(&block);
            pointer.uiType = DBF_T_POINTER;
            check(
                a,
                reinterpret_cast<DBFM_INFO>(methods(a)[SLOT_INFO])(a, DBF_INFO_GET_BLOCK, &pointer),
                "read the records");
            for (uint32_t k = 0; k < block.ulCount; ++k, ++next) {
                // Set before the visit, as this is how use of the table is noticed: area() makes
                // the move and clears pendingGo. If it still holds the number afterwards, the
                // visit read only the view and the driver has not moved.
                s_->pendingGo = next;
                v.record_ = bytes.data() + size_t(k) * length;
                v.recno_ = next;
                if (!visit(v)) {
                    // The table stays on the record the visit stopped at.
                    if (s_->area != nullptr && s_->pendingGo != 0) goToPending(*s_);
                    return false;
                }
                // The visit used the table (or closed it): the skip goes on from where it is.
                if (s_->pendingGo == 0 || s_->area == nullptr) return true;
            }
        }
    } catch (...) {
        // The table stays on the record whose visit failed, when it can go there.
        if (s_->area != nullptr && s_->pendingGo != 0) {
            // A failure of this move is swallowed so that the exception from the visit is the one
            // that reaches the caller.
            try {
                goToPending(*s_);
            } catch (...) {
            }
        }
        // Still set here only when the visit closed the table, since goToPending clears it
        // otherwise.
        s_->pendingGo = 0;
        throw;
    }
    // The skip after the last record finds the end of file from there.
    s_->pendingGo = last;
    // Called for its side effect: it makes the move to the last record, from which the skip in
    // forEach runs into the end of file.
    area();
    return true;
}

// ---- structure ----

int Table::fieldIndex(std::string_view name) const {
    // Field numbers count from 0 and -1 means no such field. The sizes are compared first because
    // strncasecmp looks at the first f.size() characters only: without that, a field NAME would
    // match a request for NAMES.
    for (size_t i = 0; i < s_->fields.size(); ++i) {
        const std::string& f = s_->fields[i].name;
        if (f.size() == name.size() && strncasecmp(f.data(), name.data(), f.size()) == 0) {
            return int(i);
        }
    }
    return -1;
}

// The same search for callers that cannot go on without the field: it throws where fieldIndex
// gives -1.
uint32_t Table::index(std::string_view name) const {
    int i = fieldIndex(name);
    if (i < 0) throw Error("no field " + std::string(name) + " in " + s_->path);
    return uint32_t(i);
}

TableInfo Table::info() const {
    AREA* a = area();
    auto infoWord = [a](uint32_t code) {
        Value v;
        call<DBFM_INFO>(a, SLOT_INFO, code, &v.v);
        return v.v.ulValue;
    };
    dbf::format::TableLayout header;
    headerImage(a, &header);
    TableInfo t;
    t.version = header.version;
    t.year = header.year();
    t.month = header.month;
    t.day = header.day;
    t.languageByte = header.languageByte;
    t.languageDriver = s_->languageDriver;
    t.headerLength = uint32_t(infoWord(DBF_INFO_HEADER_LENGTH));
    t.recordLength = uint32_t(infoWord(DBF_INFO_RECORD_LENGTH));
    t.ansi = infoWord(DBF_INFO_ANSI) != 0;
    // The driver is asked whether there is no memo, so its answer is turned round. The memo's
    // layout is asked for only when there is one.
    t.memo = infoWord(DBF_INFO_NO_MEMO) == 0;
    if (t.memo)
        t.memoLayout = dbf::format::memoLayoutName(
            dbf::format::MemoLayoutKind(infoWord(DBF_INFO_MEMO_LAYOUT)));
    uint32_t n = 0;
    call<DBFM_COUNT>(a, SLOT_RECCOUNT, &n);
    t.records = n;
    t.codePage = s_->codePage;
    for (const FieldDef& f : s_->fields)
        t.objectStore = t.objectStore || (f.type == 'O' && f.length == 10);
    t.layout = dbf::format::layoutName(header.version);
    // fileLayout fetches and parses the header and descriptors again, so this is done only when
    // some field counts by itself. The next value and the step are thus read at the time of the
    // call and not taken from the State.
    if (std::any_of(s_->fields.begin(), s_->fields.end(),
                    [](const FieldDef& f) { return f.autoIncrement; }))
        for (const dbf::format::FieldLayout& f : fileLayout(a).fields)
            if (f.autoIncrement()) t.autoIncrements.push_back({f.name, f.autoNext, f.autoStep});
    t.layoutToCreate = zephdbf::layoutToCreate(header.version);
    t.productionIndex = (header.tableFlags & dbf::format::kTableFlagProductionIndex) != 0;
    return t;
}

// ---- values ----

std::string Table::raw(uint32_t field) {
    // at() throws std::out_of_range for a number past the last field, here and in the methods
    // below. The result is a copy of the field's bytes as stored, with padding and without
    // conversion.
    const FieldDef& f = s_->fields.at(field);
    return std::string(reinterpret_cast<const char*>(currentRecord(area())) + f.offset, f.length);
}

// Character fields are decoded straight from the record, with the padding cut off before the
// conversion. The other types, memos among them, are asked of the driver, which returns their text
// as a value.
std::string Table::getString(uint32_t field) {
    const FieldDef& f = s_->fields.at(field);
    if (f.type == 'C')
        return zrt::codepage::toUtf8(s_->codePage, dbf::format::withoutTrailingSpaces(bytesOf(f)));
    Value v;
    readValue(area(), field, &v.v);
    // Points into v, so v has to live until the conversion is done.
    const std::string_view text = textOf(v.v);
    try {
        return zrt::codepage::toUtf8(s_->codePage, text);
    } catch (const std::bad_alloc&) {
        // A memo text the driver could hold may still not fit a second time, as UTF-8.
        throw Error("record " + std::to_string(recno()) + ", field " + f.name + ": its text of " +
                    std::to_string(text.size()) + " bytes does not fit in memory");
    }
}

std::string Table::getMemo(uint32_t field) {
    return getString(field);
}

std::optional<std::string> Table::getNumberText(uint32_t field) {
    const FieldDef& f = s_->fields.at(field);
    if (f.type != 'N' && f.type != 'F') throw Error("field " + f.name + " is not numeric");
    // The number stays text all the way, so its digits are not rounded by a trip through a double.
    const std::optional<std::string_view> text =
        dbf::format::decodeNumberView(bytesOf(f), f.decimals);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<double> Table::getNumber(uint32_t field) {
    const FieldDef& f = s_->fields.at(field);
    if (f.type != 'N' && f.type != 'F') throw Error("field " + f.name + " is not numeric");
    return dbf::format::decodeNumber(bytesOf(f), f.decimals);
}

Date Table::getDate(uint32_t field) {
    const FieldDef& f = s_->fields.at(field);
    if (f.type != 'D') throw Error("field " + f.name + " is no date");
    const auto date = dbf::format::decodeDate(bytesOf(f));
    // Bytes that do not decode to a date give a default Date and no exception.
    if (!date) return {};
    return Date{date->year, date->month, date->day};
}

std::optional<bool> Table::getLogical(uint32_t field) {
    const FieldDef& f = s_->fields.at(field);
    if (f.type != 'L') throw Error("field " + f.name + " is not logical");
    // Only the first byte of the field is looked at.
    return dbf::format::decodeLogical(uint8_t(bytesOf(f)[0]));
}

std::optional<Object> Table::getObject(uint32_t field) {
    Value v;
    readValue(area(), field, &v.v);
    // A field without an object is no error: both another value type and an empty pointer give
    // nullopt.
    if (v.v.uiType != DBF_T_OBJECT || v.v.ulValue == 0) return std::nullopt;
    auto* object = reinterpret_cast<HostObject*>(v.v.ulValue);
    Object o;
    const char* type = zrtObjectTypeText(object);
    // A std::string cannot be made from a null pointer, so an object without a type name gets an
    // empty one.
    o.type = type != nullptr ? type : "";
    size_t n = 0;
    const uint8_t* bytes = zrtBlobBytes(object, &n);
    try {
        // The bytes are copied out because v gives up its hold on the object when this method
        // returns.
        if (bytes != nullptr) o.bytes.assign(bytes, bytes + n);
    } catch (const std::bad_alloc&) {
        throw Error("record " + std::to_string(recno()) + ", field " + s_->fields.at(field).name +
                        ": its object of " + std::to_string(n) + " bytes does not fit in memory",
                    21, 1033, ENOMEM, path());
    }
    return o;
}

void Table::put(uint32_t field, std::string_view text) {
    const FieldDef& f = s_->fields.at(field);
    Value v;
    // ASCII text goes to the driver as it is; other text is first converted to the table's code
    // page, and one character the page lacks refuses the whole text.
    if (zrt::codepage::isAscii(text)) {
        zrtValueString(&v.v, text.data(), uint32_t(text.size()));
    } else {
        std::string bytes;
        size_t bad = 0;
        if (!zrt::codepage::fromUtf8(s_->codePage, text, bytes, &bad)) {
            throw Error("field " + f.name + ": the text at byte " + std::to_string(bad) +
                        " is not valid UTF-8 or has a character code page " +
                        std::to_string(s_->codePage) + " cannot hold");
        }
        zrtValueString(&v.v, bytes.data(), uint32_t(bytes.size()));
    }
    // Measured after the conversion, because the field's length counts bytes in its code page. An
    // é is two bytes in UTF-8 but one in 1252, so it fits a field of length 1. Memos have no such
    // limit here.
    if ((f.type == 'C' || f.type == 'V') &&
        zrtStrLen(reinterpret_cast<HostString*>(v.v.ulValue)) > f.length) {
        throw Error("field " + f.name + ": the text is longer than the field's " +
                    std::to_string(f.length) + " bytes");
    }
    writeValue(area(), field, &v.v);
}

// The type decides the route. N and F fields are laid out by a RecordWriter, binary kinds go
// through putBinaryNumber, and what is left is tried out here before the driver gets it as a
// value.
void Table::put(uint32_t field, double number) {
    const FieldDef& f = s_->fields.at(field);
    if (f.type == 'N' || f.type == 'F') {
        // Laid out once into the record, which goes back whole.
        write([&](RecordWriter& w) { w.put(field, number); });
        return;
    }
    if (!std::isfinite(number)) throw Error("field " + f.name + ": not a finite number");
    if (f.type == 'I' || f.type == 'Y' || (f.type == 'B' && f.length == 8)) {
        putBinaryNumber(f, number);
        return;
    }
    // Refused before the driver sees it, which would leave asterisks in the field.
    std::string layout(f.length, ' ');
    // A trial whose result is thrown away; the driver gets the number itself. In a field of length
    // 4 without decimals 1234 passes and 12345 is refused.
    if (!dbf::format::encodeNumber(number, f.length, f.decimals,
                                   reinterpret_cast<uint8_t*>(layout.data())))
        throw Error("field " + f.name + ": the number needs more than " + std::to_string(f.length) +
                    " characters");
    Value v;
    zrtValueNumber(&v.v, number, f.length, f.decimals);
    writeValue(area(), field, &v.v);
}

void Table::putNumberText(uint32_t field, std::string_view text) {
    const FieldDef& f = s_->fields.at(field);
    if (f.type != 'N' && f.type != 'F') throw Error("field " + f.name + " is not numeric");
    // Sized to the whole field, since putFieldBytes copies f.length bytes whatever the text's own
    // length.
    std::string digits(f.length, ' ');
    const dbf::format::NumberFit fit = dbf::format::encodeNumberText(
        text, f.length, f.decimals, reinterpret_cast<uint8_t*>(digits.data()));
    if (fit != dbf::format::NumberFit::Fits)
        throw Error("field " + f.name + ": " + dbf::format::numberFitText(fit, text, f.length));
    putFieldBytes(f, digits);
}

void Table::put(uint32_t field, const Date& date) {
    uint32_t julian = 0;
    // A day number of 0 stands for the blank date, and zrtDateFromYMD also gives 0 for a date that
    // does not exist. Testing for blank first keeps the two apart, so only the second is an error.
    if (!date.blank()) {
        julian = zrtDateFromYMD(date.year, date.month, date.day);
        if (julian == 0) throw Error("not a date: " + date.iso());
    }
    Value v;
    zrtValueDate(&v.v, julian);
    writeValue(area(), field, &v.v);
}

void Table::put(uint32_t field, bool value) {
    Value v;
    zrtValueLogical(&v.v, value ? 1 : 0);
    writeValue(area(), field, &v.v);
}

void Table::putObject(uint32_t field, const Object& object) {
    HostObject* blob = zrtBlobNew(object.type.c_str(), object.bytes.data(), object.bytes.size());
    if (blob == nullptr) throw Error("cannot make an object");
    Value v;
    zrtValueObject(&v.v, blob);  // the value takes a reference of its own
    // From here v alone holds the object, and its destructor lets go of it even when the write
    // throws.
    zrtObjectRelease(blob);
    writeValue(area(), field, &v.v);
}

void Table::putBlank(uint32_t field) {
    const FieldDef& f = s_->fields.at(field);
    if (f.type == 'C' || f.type == 'M') {
        put(field, std::string_view());
        return;
    }
    // The binary kinds of other layouts are blank as zeros (a zero day is the blank date-time).
    const bool text = f.type == 'N' || f.type == 'F' || f.type == 'D' || f.type == 'L' ||
                      f.type == 'V' || (f.type == 'B' && f.length != 8) || f.length == 10;
    putFieldBytes(f, std::string(f.length, text ? char(dbf::format::kBlank) : '\0'));
}

// A view into the driver's record, not a copy: decode it before the table is moved or written to.
std::string_view Table::bytesOf(const FieldDef& f) {
    return std::string_view(reinterpret_cast<const char*>(currentRecord(area())) + f.offset,
                            f.length);
}

// Replaces one field's bytes in a copy of the current record and writes that record back. bytes
// must hold at least f.length bytes, and f must be an element of s_->fields, because its position
// there is worked out from its address.
void Table::putFieldBytes(const FieldDef& f, std::string_view bytes, bool shorter) {
    // The record goes back whole through the driver, which takes it hot (locks, read-only).
    Value length;
    call<DBFM_INFO>(area(), SLOT_INFO, DBF_INFO_RECORD_LENGTH, &length.v);
    const uint8_t* record = currentRecord(area());
    s_->scratch.assign(record, record + length.v.ulValue);
    std::memcpy(s_->scratch.data() + f.offset, bytes.data(), f.length);
    const FieldPlaces& places = s_->places;
    // 0 can stand for "no null flags" because offset 0 is the deletion mark, where no field can
    // start.
    if (places.nullFlagsOffset != 0) {
        // A value written is no null; a variable one says whether it is shorter.
        const dbf::format::NullBits& bits = places.bits[size_t(&f - s_->fields.data())];
        uint8_t* flags = s_->scratch.data() + places.nullFlagsOffset;
        dbf::format::setNullBit(flags, bits.null, false);
        dbf::format::setNullBit(flags, bits.shorter, shorter);
    }
    check(area(), call<DBFM_PUTREC>(area(), SLOT_PUTREC, s_->scratch.data()), "write the record");
}

void Table::putRecord(std::string_view record) {
    Value length;
    call<DBFM_INFO>(area(), SLOT_INFO, DBF_INFO_RECORD_LENGTH, &length.v);
    // The driver is given a pointer without a length, so a shorter text would have it read past
    // the end. The bytes are taken as stored, deletion mark included, with no conversion to the
    // table's code page.
    if (record.size() != length.v.ulValue) {
        throw Error("a record of " + path() + " is " + std::to_string(length.v.ulValue) +
                    " bytes long, not " + std::to_string(record.size()));
    }
    check(area(),
          call<DBFM_PUTREC>(area(), SLOT_PUTREC, reinterpret_cast<const uint8_t*>(record.data())),
          "write the record");
}

// ---- records ----

void Table::append(bool releaseLocks) {
    check(area(), call<DBFM_LONG>(area(), SLOT_APPEND, releaseLocks ? 1 : 0), "append");
}
// Only marks the record; its data stay in the file until pack(), and recall() takes the mark off
// again.
void Table::remove() {
    check(area(), call<DBFM_AREA>(area(), SLOT_DELETE), "delete");
}
void Table::recall() {
    check(area(), call<DBFM_AREA>(area(), SLOT_RECALL), "recall");
}
bool Table::deleted() {
    uint32_t f = 0;
    check(area(), call<DBFM_FLAG>(area(), SLOT_DELETED, &f), "read the deletion flag");
    return f != 0;
}

// ---- shared use ----

bool Table::lockRecord(uint32_t recno, bool keepOtherLocks) {
    DBFLOCKINFO lock{};
    // A recno of 0 sends no number at all, leaving itemId empty, and does not ask for a record 0.
    if (recno != 0) zrtValueInt(&lock.itemId, int32_t(recno));
    lock.uiMethod = keepOtherLocks ? DBF_LOCK_MULTIPLE : DBF_LOCK_EXCLUSIVE;
    check(area(), call<DBFM_LOCK>(area(), SLOT_LOCK, &lock), "lock a record");
    // Two outcomes are kept apart: check throws when the request itself fails, while false means
    // that it went through without getting the lock.
    return lock.fResult != 0;
}

bool Table::lockFile() {
    DBFLOCKINFO lock{};
    lock.uiMethod = DBF_LOCK_FILE;
    check(area(), call<DBFM_LOCK>(area(), SLOT_LOCK, &lock), "lock the file");
    return lock.fResult != 0;
}

void Table::unlock(uint32_t recno) {
    DBFVALUE id{};
    if (recno != 0) zrtValueInt(&id, int32_t(recno));
    // For recno 0 the driver gets a null pointer and not a value holding 0.
    check(area(), call<DBFM_VALUE>(area(), SLOT_UNLOCK, recno != 0 ? &id : nullptr), "unlock");
}

// ---- maintenance ----

void Table::flush() {
    check(area(), call<DBFM_AREA>(area(), SLOT_FLUSH), "flush");
}
// Records marked as deleted are dropped and the others move up, so a record number kept from
// before may name another record afterwards.
void Table::pack() {
    check(area(), call<DBFM_AREA>(area(), SLOT_PACK), "pack");
}
void Table::zap() {
    check(area(), call<DBFM_AREA>(area(), SLOT_ZAP), "zap");
}

// Writes the records chosen by scope into target in the order of keys. The request only points at
// the key list and the two conditions, which are locals here and last until the driver's sort
// returns.
void Table::sortInto(Table& target, const std::vector<SortKey>& keys, const SortScope& scope) {
    if (keys.empty()) throw Error("a sort needs at least one key");
    std::vector<DBFSORTKEY> sortKeys;
    for (const SortKey& k : keys) {
        uint32_t flags =
            (k.descending ? DBF_SORT_DESCENDING : 0) | (k.noCase ? DBF_SORT_NOCASE : 0);
        // An unknown field name throws here, before either table has been moved or written.
        sortKeys.push_back({index(k.field), flags});
    }
    DBFSORTINFO request{};
    request.trans.lpaTarget = target.area();
    // Whole records may be copied only when both tables agree field by field in type, length and
    // decimals. Names are not compared, so fields are matched by position.
    bool sameLayout = target.fields().size() == fields().size();
    for (size_t i = 0; sameLayout && i < fields().size(); ++i) {
        const FieldDef& a = fields()[i];
        const FieldDef& b = target.fields()[i];
        sameLayout = a.type == b.type && a.length == b.length && a.decimals == b.decimals;
    }
    request.trans.uiTransFlags = sameLayout ? DBF_TRANS_WHOLE : 0;
    ScopeCondition forCond{scope.forCondition, this};
    ScopeCondition whileCond{scope.whileCondition, this};
    // Each condition carries its own address as cargo, which is why the two are set up in place
    // and must not be copied or moved afterwards.
    for (ScopeCondition* c : {&forCond, &whileCond}) {
        c->condition.lpfnEval = evalScope;
        c->condition.lpCargo = c;
    }
    // Only a condition that was given is attached: calling an empty std::function would throw at
    // the first record.
    if (scope.forCondition) {
        request.trans.scope.valFor.ulValue = reinterpret_cast<uintptr_t>(&forCond.condition);
        request.trans.scope.valFor.uiType = DBF_T_CONDITION;
    }
    if (scope.whileCondition) {
        request.trans.scope.valWhile.ulValue = reinterpret_cast<uintptr_t>(&whileCond.condition);
        request.trans.scope.valWhile.uiType = DBF_T_CONDITION;
    }
    // A single record takes precedence over a start. With a start the table is moved there first,
    // and fRest tells the driver to go on from that place.
    if (scope.record != 0) {
        zrtValueInt(&request.trans.scope.valRecord, int32_t(scope.record));
    } else if (scope.start != 0) {
        go(scope.start);
        request.trans.scope.fRest = 1;
    }
    request.trans.scope.lNext = scope.next;
    // A count runs from the current record, so without a start the table is put at the top first.
    // With next = 10 and start = 50 it runs from record 50, with start = 0 from the top.
    if (scope.next != 0 && scope.start == 0 && scope.record == 0) goTop();
    // Taken after the last push_back, since growing the vector would move the keys.
    request.lpSortKeys = sortKeys.data();
    request.uiKeyCount = uint32_t(sortKeys.size());
    check(area(), call<DBFM_SORT>(area(), SLOT_SORT, &request), "sort");
}

// ---- filters and relations ----

void Table::setFilter(Predicate predicate) {
    // The predicate is stored before the driver hears of the condition, so evalPredicate finds it
    // from the first call. Condition and cargo both lie in the State, whose address stays the same
    // when the Table is moved. While filter is set, forEach reads record by record and checks for
    // exceptions after each move.
    s_->filter = std::move(predicate);
    s_->filterCondition.lpfnEval = evalPredicate;
    s_->filterCondition.lpCargo = s_.get();
    DBFFILTERINFO info{};
    info.valCondition.ulValue = reinterpret_cast<uintptr_t>(&s_->filterCondition);
    info.valCondition.uiType = DBF_T_CONDITION;
    check(area(), call<DBFM_FILTER>(area(), SLOT_SETFILTER, &info), "set a filter");
}

// The order is the reverse of setFilter: the driver drops the condition first, and only then does
// the predicate go. The other way round, evalPredicate could be called with an empty function.
void Table::clearFilter() {
    DBFFILTERINFO info{};
    check(area(), call<DBFM_FILTER>(area(), SLOT_SETFILTER, &info), "clear the filter");
    s_->filter = nullptr;
}

// This table is the parent: key is called with it and its result is used for the child. The pair
// is held by pointer so that its address, given to the driver as cargo, stays the same when the
// relations vector grows.
void Table::setRelation(Table& child, std::function<uint32_t(Table&)> key) {
    auto relation = std::make_unique<std::pair<State*, std::function<uint32_t(Table&)>>>(
        s_.get(), std::move(key));
    check(area(), zrtSetRelation(area(), child.area(), relationKey, relation.get()),
          "set a relation");
    // Kept only once the driver has accepted the relation; if check throws, the pair is freed with
    // the local pointer.
    s_->relations.push_back(std::move(relation));
}

void Table::clearRelations() {
    check(area(), zrtClearRelations(area()), "clear the relations");
    // The pairs are freed after the driver has let go of them, because relationKey reads them
    // through its cargo.
    s_->relations.clear();
}

}  // namespace zephdbf
