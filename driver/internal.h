/*
 * What the driver's subsystems share inside the driver: the static error record and its
 * report, calls through the work area's method table and to the parent driver, assertions,
 * and the internal routines one subsystem offers another.
 */
#ifndef ZEPHDBF_DRIVER_INTERNAL_H
#define ZEPHDBF_DRIVER_INTERNAL_H

#include <string>

#include "driver/dbf.h"
#include "driver/host_services.h"
#include "table/format/block_number.h"
#include "table/format/field_kind.h"
#include "table/format/memo_layout.h"

namespace dbf {

// The one error record a failing method fills and reports within the same call.
extern DBFERROR dbfError;
// The full name of the file the driver opened or created last (set by the host's open).
extern const char* lpszLastFullName;

// The parent method tables kept by registration, by driver index, and the number of
// registrations not yet ended (driver/init.cpp).
extern DBFMETHOD* lpParentMethods[DBF_MAX_DRIVERS];
extern uint32_t uiInitCount;

inline DBFAREA* dbfArea(AREA* lpa) {
    return reinterpret_cast<DBFAREA*>(lpa);
}
inline AREA* baseArea(DBFAREA* a) {
    return &a->wa.area;
}

// Copies the static error record, sets the copy's severity to 2 (error), clears the static
// record and calls the work area's error method (slot 76) with the copy; returns its answer.
int32_t dbfReport(DBFAREA* a);

// Reports that a change was asked of a table opened read-only (1125/39, naming the table's
// file); the error method's answer. Every method that would change the table refuses this way.
int32_t refuseReadOnly(DBFAREA* a);

// The file and the operating system's error of the driver's last report, for a method whose
// inner step failed in another work area (sort, whose records go to its target): its own
// report can then name the file that failed and the system's reason.
struct LastReport {
    bool made = false;
    std::string file;
    uint32_t osCode = 0;
};
extern LastReport dbfLastReport;

// A method of a table with its slot's signature F (through the generic function type, so
// the compiler accepts the cast).
template <class F>
inline F methodAs(DBFMETHOD m) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(m));
}

// Calls slot `slot` of the work area's own method table (so a derived driver's method is
// reached), with the slot's signature F.
template <class F, class... Args>
inline int32_t callSlot(DBFAREA* a, uint32_t slot, Args... args) {
    return methodAs<F>(a->wa.lpMethods[slot])(baseArea(a), args...);
}
template <class F, class... Args>
inline int32_t callSlot(AREA* lpa, uint32_t slot, Args... args) {
    return methodAs<F>(reinterpret_cast<WORKAREA*>(lpa)->lpMethods[slot])(lpa, args...);
}

// Calls the parent driver's (the generic layer's) method of a slot.
template <class F, class... Args>
inline int32_t callParent(DBFAREA* a, uint32_t slot, Args... args) {
    return methodAs<F>(zrtParentMethod(slot))(baseArea(a), args...);
}

// Reports a broken internal assumption through the host with the driver's source name.
inline void dbfAssert(const char* expr, const char* message, uint32_t line) {
    zrtAssert(expr, message, "DBF0", line);
}

// ---- record buffer (cursor/record_buffer.cpp) ----

// The table's text is kept in the file's OEM code page and shown to the host as ANSI: every
// load and write of record and memo text converts it.
inline bool convertsText(const DBFAREA* a) {
    return !a->fAnsi && zrtSettingGet(ZRT_SET_ANSICONV) != 0;
}

// The record's place in the table file.
inline uint64_t recordPosition(const DBFAREA* a, uint32_t recNo) {
    return uint64_t(a->uiHeaderLen) + uint64_t(recNo - 1) * a->uiRecordLen;
}
// Loads record ulRecNo into the buffer; 0, or the error method's answer after a failed read.
int32_t loadRecord(DBFAREA* a);
// Writes the buffer to record ulRecNo's place; 0, or a failure result.
int32_t writeBack(DBFAREA* a);
// Copies `count` records, as stored, into the cache pages from record recNo's place on, one
// request per page (exclusive use); with changedPagesOnly (records already in the table)
// a page whose bytes stay as they are is not asked for writing, and all the pages are in
// the cache before any changes. False when the cache supplied no page.
bool copyRecordsIntoCache(DBFAREA* a, uint32_t recNo, const uint8_t* records, uint32_t count,
                          bool changedPagesOnly);
// Copies `count` records, as stored, out of the cache pages from record recNo's place on;
// false when the cache supplied no page.
bool copyRecordsFromCache(DBFAREA* a, uint32_t recNo, uint8_t* records, uint32_t count);
// Loads the current record when the buffer is stale; 0, or the load's result.
inline int32_t loadIfStale(DBFAREA* a) {
    return a->fValidBuffer ? 0 : loadRecord(a);
}
// Forces a pending relation through slot 54 before the cursor or the record is used; the
// forced move's result is not examined.
inline void forcePendingRelation(DBFAREA* a) {
    if (a->lpdbriPending) callSlot<DBFM_AREA>(a, SLOT_FORCEREL);
}

// ---- table file (table/) ----

// In shared use other programs may append: ulRecCount from the file size.
void countRecordsFromFileSize(DBFAREA* a);

// The family of the open table's layout: the standard one unless other layouts are on.
inline format::TableFamily tableFamily(const DBFAREA* a) {
    if (a->dbHeader[format::kHdrVersion] == format::kVersionPlain ||
        zrtSettingGet(ZRT_SET_OTHERLAYOUTS) == 0)
        return format::TableFamily::kStandard;
    return format::tableFamilyOf(a->dbHeader[format::kHdrVersion]);
}

// ---- autoincrement fields (table/auto_increment.cpp) ----

// Notes field `index` when descriptor `d`, at `position` in the file, makes it an autoincrement
// field; `descriptors` bounds how many a table can have. False when memory is refused.
bool noteAutoIncrement(DBFAREA* a, uint32_t index, const uint8_t* d, uint32_t position,
                       uint32_t descriptors);
// Forgets the table's autoincrement fields (close).
void forgetAutoIncrements(DBFAREA* a);
inline bool hasAutoIncrements(const DBFAREA* a) {
    return a->uiAutoIncCount != 0;
}
bool isAutoIncrementField(const DBFAREA* a, uint32_t index);
// Takes `count` values of each autoincrement field for records about to be appended, and moves
// the next values on. In shared use (under the header lock) the next values are read from the
// disk first and the new ones written back at once, so that no two programs take one value.
// Refused before anything changes when a step is 0 or a value would pass 2^31-1, or when the
// descriptors cannot be read or written: 0, else the error method's answer (never 0).
int32_t takeAutoIncrements(DBFAREA* a, uint32_t count);
// Writes value k (0: the first) of those taken into each autoincrement field of the buffer.
void stampAutoIncrements(DBFAREA* a, uint32_t k);
// Exclusive use: the next values kept since the last write into the descriptors on the disk.
// 0, or the error method's answer.
int32_t writeAutoIncrements(DBFAREA* a);
// Exclusive use: notes the next values when a change unit begins, and puts them back, in the
// work area and on the disk, when it rolls its appends back; false when the write fails.
void noteAutoIncrementsOfUnit(DBFAREA* a);
bool restoreAutoIncrementsOfUnit(DBFAREA* a);
// Copies a whole record into the buffer but for the autoincrement fields, which keep their
// values; the first time one would have changed, a warning says it was kept.
void putRecordKeepingAutoIncrements(DBFAREA* a, const uint8_t* record);
// Warns, once for each work area, that a value put into autoincrement field `index` is ignored.
void warnAutoIncrementKept(DBFAREA* a, uint32_t index);

// ---- values (values/) ----

// Fills the record buffer with a blank record: spaces, and in the extended layout zeros in
// its binary fields and null in its nullable ones (values/other_kinds.cpp).
void blankRecord(DBFAREA* a);

// ---- memo file (stores/memo_*.cpp) ----

// The block-number text of memo and object fields.
using format::readBlockNumber;
using format::writeBlockNumber;
// The block number memo-kind field `index` holds in the record buffer, in the table's form
// (text; in the 0x30 family a 4-byte field holds it as a binary integer).
uint32_t memoFieldBlock(DBFAREA* a, uint32_t index);
// The length of the memo text that starts at block b, for field `index` (named in reports).
// 0, or the answer of the error method (never 0) when the text cannot be read.
int32_t memoLength(DBFAREA* a, uint32_t index, uint32_t block, uint32_t* n);
// The memo text of block b, n bytes long, as a new host string (converted for OEM tables);
// 0, or the error method's answer (never 0) when it cannot be read or held in memory.
int32_t memoRead(DBFAREA* a, uint32_t index, uint32_t block, uint32_t n, HostString** text);
// The whole memo text of block b, found and read in one pass (the bytes the length scan reads
// are kept); *text stays null for an empty text. 0, or as memoRead.
int32_t memoReadText(DBFAREA* a, uint32_t index, uint32_t block, HostString** text);
// Stores a text of n bytes for field `index` and writes its block number into the field;
// 0 on success, else the error method's answer (the write has reported it). A text the memo
// file's layout cannot hold is refused before anything is written; a failed append leaves
// the memo file's size and next free block as they were.
int32_t memoWrite(DBFAREA* a, uint32_t index, const char* text, uint32_t n);
// The bytes of the block field `index` names, as they stand (no code-page conversion), in a
// new host string of exactly their length; *bytes stays null when the field names no block.
// *type is what the block header of an FPT file says, kText in the DBT layouts. 0, or the
// error method's answer (never 0) when they cannot be read.
int32_t memoReadBytes(DBFAREA* a, uint32_t index, HostString** bytes, format::MemoBlockType* type);
// Stores n bytes as a block of `type` for field `index` (reusing its blocks when they fit) and
// writes the block's number into the field; n == 0 blanks the field. As memoWrite otherwise:
// bytes the layout cannot hold (0x1A or 0x00 in a level-3 file) are refused before anything
// is written.
int32_t memoWriteBytes(DBFAREA* a, uint32_t index, format::MemoBlockType type, const char* bytes,
                       uint32_t n);

// Gives the blocks of the level-4 texts replaced since the last call to the free chain, each
// once the record in the table file (written and committed before the call) names another
// block; the table file must be open. 0, or the error method's answer when the memo file
// cannot be written. memoForgetFreed drops them instead (their blocks stay unused).
int32_t memoReleaseFreed(DBFAREA* a);
void memoForgetFreed(DBFAREA* a);

// The memo file's state in the work area (stores/memo_header.cpp): set by create and open.
void memoCreated(DBFAREA* a, const format::MemoLayout& layout);
void memoOpened(DBFAREA* a);
// Writes the next free block kept in exclusive use into the header, when the header is
// behind; 0 or the error method's answer.
int32_t memoFlushHeader(DBFAREA* a);
// Empties the memo file for zap: the header alone, next free block 1. Refused (the error
// method's answer, never 0) for a memo file in a layout the driver does not write.
int32_t memoEmpty(DBFAREA* a);
// The memo file's size and its next free block (exclusive use: the one kept in the work
// area); false when they cannot be read.
bool memoEndNow(DBFAREA* a, uint64_t* size, uint32_t* nextFree);
// Cuts the memo file back to a size memoEndNow gave and writes that next free block into the
// header (exclusive use: the texts written since are gone); false when a write fails.
bool memoGoBackTo(DBFAREA* a, uint64_t size, uint32_t nextFree);

// ---- object store (stores/object_store.cpp) ----

int32_t dbfOpenObjStore(DBFAREA* a, DBFOPENINFO* request, uint32_t create);
// Fills the value from object field `index` (a null object when the field names none the
// store holds); 0, or the error method's answer when the object does not fit in memory.
int32_t objectRead(DBFAREA* a, uint32_t index, DBFVALUE* value);
// Stores the object of field `index` and writes its number into the field (0 when it cannot
// be saved). In shared use and inside a change unit the object is committed to the store at
// once. 0, or the error method's answer when the store could not be changed (the field then
// stays as it was).
int32_t objectWrite(DBFAREA* a, uint32_t index, HostObject* object);
// Exclusive use: commits the store before the table file is closed. When that fails, the
// records lose the numbers of the objects handed out since the last commit (they never
// reached the store) and the tree goes back to the file's; 0, or the error method's answer.
int32_t commitObjects(DBFAREA* a);
// Commits and releases the count stream, then the root storage (close and failed create);
// 0, or the error method's answer when the commit failed.
int32_t closeObjStore(DBFAREA* a);
// The count of object numbers handed out, read from the count stream (0 when unreadable); in
// shared use from the store as it is now.
uint32_t readObjectCount(DBFAREA* a);
// The sub-storage name of object n of field `index` (field name and n's digits), built in
// the buffer all work areas share; valid until the next call.
const char* subStorageName(DBFAREA* a, uint32_t index, uint32_t n);

// ---- appends (locking/append.cpp) ----
// Answers table information DBF_INFO_APPEND_BLOCK: 0, or the error method's answer.
int32_t appendBlock(DBFAREA* a, const DBFVALUE* value);

// ---- blocks of records in place (cursor/record_blocks.cpp) ----
// Answers table information DBF_INFO_GET_BLOCK and DBF_INFO_PUT_BLOCK: 0, or the error
// method's answer.
int32_t recordBlock(DBFAREA* a, uint32_t code, const DBFVALUE* value);

// ---- change units (locking/change_unit.cpp) ----
// Answers table information DBF_INFO_UNIT and DBF_INFO_ROLLBACK.
int32_t unitInfo(DBFAREA* a, uint32_t code, DBFVALUE* value);
// After the write-back of a record the current append added: a failed write leaves no part
// of the record (it is cut off, the count goes back, the cursor stands at the end), and a
// filled shared append gives the header lock up. Returns the write-back's result.
int32_t settleAppendWrite(DBFAREA* a, int32_t written);

// ---- pack (maintenance/pack.cpp) ----

// Completes a pack of the table that was cut short (by a crash or a failing disk), from its
// journal, once the header has been read: an exclusive open for writing completes it (and
// removes the journal of a pack that ended); any other open is refused while one is pending.
// 0, or the answer of a reported failure. Tables without the mark of a change under way, or
// whose mark is not the pack's, are left as they are.
int32_t completeInterruptedPack(DBFAREA* a);

}  // namespace dbf

#endif
