// Autoincrement fields of the extended layout: the table hands each appended record the next
// value of each such field and moves the next value in its descriptor on by the step. Other
// software treats the fields as read-only, and so does this driver: a value put into one is
// ignored with a warning.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "table/format.h"
#include "table/shared_steps.h"
#include "values/other_kinds.h"

using namespace dbf::format;

namespace dbf {

namespace {

const char* fieldName(const DBFAREA* a, const DBFAUTOINC& e) {
    return zrtStrText(a->wa.area.lpFields[e.uiField].lpName);
}

// Returns a nonzero result even when the report answers 0, since takeAutoIncrements uses 0 for
// success. The operating system's error code is not set here; a caller with a file failure stores
// it first.
int32_t refuseAppend(DBFAREA* a, uint32_t genCode, const std::string& text) {
    dbfError.uiSubCode = DBF_SUB_APPEND;
    dbfError.uiGenCode = genCode;
    dbfError.lpszFile = tableFileName(a);
    const int32_t answer = reportWithText(a, text.c_str());
    return answer != 0 ? answer : -1;
}

// What stops `count` values of the field from being taken; empty when nothing does.
std::string takeProblem(const DBFAREA* a, const DBFAUTOINC& e, uint32_t count) {
    if (e.uiStep == 0)
        return std::string("the autoincrement field ") + fieldName(a, e) +
               " has the step 0, which would give every record the same value";
    // The sum is made in 64 bits so that it cannot wrap before the comparison. With next value 7,
    // step 5 and count 3, the records get 7, 12 and 17, and it is the new next value, 22, that
    // must not pass the limit.
    if (uint64_t(e.ulNext) + uint64_t(count) * e.uiStep > kAutoIncrementMost)
        return std::string("the autoincrement field ") + fieldName(a, e) + " has the next value " +
               std::to_string(e.ulNext) + " and the step " + std::to_string(e.uiStep) + ": " +
               std::to_string(count) + " more record(s) would take it past " +
               std::to_string(kAutoIncrementMost);
    return {};
}

// Shared use: the next values as the descriptors on the disk hold them now.
bool readNextValues(DBFAREA* a) {
    for (uint32_t i = 0; i < a->uiAutoIncCount; ++i) {
        DBFAUTOINC& e = a->lpAutoInc[i];
        uint8_t d[kDescriptorSize];
        // A short read counts as failure; entries before this one already hold their fresh values
        // by then.
        if (zrtFileReadAt(a->hDbfFile, e.ulDescPos, d, kDescriptorSize) != kDescriptorSize)
            return false;
        e.ulNext = get32(d + kDescAutoNext);
        e.uiStep = d[kDescAutoStep];
    }
    return true;
}

// Stops at the first failed write, so earlier descriptors may already hold their new values. The
// step is not written, as nothing here changes it.
bool writeNextValues(DBFAREA* a) {
    for (uint32_t i = 0; i < a->uiAutoIncCount; ++i) {
        const DBFAUTOINC& e = a->lpAutoInc[i];
        uint8_t next[4];
        put32(next, e.ulNext);
        if (zrtFileWriteAt(a->hDbfFile, e.ulDescPos + kDescAutoNext, next, 4) != 4) return false;
    }
    return true;
}

}  // namespace

// Returns false only when memory runs out; a field of another kind is passed over with true. The
// array is made at the first autoincrement field with room for `descriptors` entries and does not
// grow, so calls must not note more than that before forgetAutoIncrements.
bool noteAutoIncrement(DBFAREA* a, uint32_t index, const uint8_t* d, uint32_t position,
                       uint32_t descriptors) {
    if (!isAutoIncrement(char(d[kDescType]), d[kDescFlags])) return true;
    if (a->lpAutoInc == nullptr) {
        a->lpAutoInc = static_cast<DBFAUTOINC*>(zrtAlloc(sizeof(DBFAUTOINC) * descriptors));
        if (a->lpAutoInc == nullptr) return false;
        a->uiAutoIncCount = 0;
    }
    DBFAUTOINC& e = a->lpAutoInc[a->uiAutoIncCount++];
    e.uiField = index;
    e.ulDescPos = position;
    e.ulNext = get32(d + kDescAutoNext);
    e.uiStep = d[kDescAutoStep];
    e.ulTaken = 0;
    return true;
}

// Next values not yet written are lost here, so writeAutoIncrements has to run before it. Clearing
// the warned flag lets the next table in this work area warn again.
void forgetAutoIncrements(DBFAREA* a) {
    zrtFree(a->lpAutoInc);
    a->lpAutoInc = nullptr;
    a->uiAutoIncCount = 0;
    a->fAutoIncChanged = 0;
    a->fAutoIncWarned = 0;
}

bool isAutoIncrementField(const DBFAREA* a, uint32_t index) {
    for (uint32_t i = 0; i < a->uiAutoIncCount; ++i)
        if (a->lpAutoInc[i].uiField == index) return true;
    return false;
}

// Reserves `count` values of each field at once; stampAutoIncrements then puts them into the
// records. In shared use the descriptors are read, advanced and written back without a lock taken
// here, so the caller must already keep other programs from appending.
int32_t takeAutoIncrements(DBFAREA* a, uint32_t count) {
    if (a->fShared && !readNextValues(a)) {
        dbfError.uiOsCode = zrtFileLastError();
        return refuseAppend(a, DBF_GEN_READ,
                            "the next values of the autoincrement fields "
                            "cannot be read from the field descriptors");
    }
    // Every field is checked before the first is advanced, so a refusal leaves all next values as
    // they were.
    for (uint32_t i = 0; i < a->uiAutoIncCount; ++i) {
        const std::string problem = takeProblem(a, a->lpAutoInc[i], count);
        if (!problem.empty()) return refuseAppend(a, DBF_GEN_DATA_WIDTH, problem);
    }
    for (uint32_t i = 0; i < a->uiAutoIncCount; ++i) {
        DBFAUTOINC& e = a->lpAutoInc[i];
        e.ulTaken = e.ulNext;
        e.ulNext += count * e.uiStep;
    }
    // In exclusive use the descriptors are written later, by writeAutoIncrements with the header.
    if (!a->fShared) {
        a->fAutoIncChanged = 1;
        return 0;
    }
    if (writeNextValues(a)) return 0;
    // A descriptor left half written would hand out a value twice: each goes back.
    for (uint32_t i = 0; i < a->uiAutoIncCount; ++i)
        a->lpAutoInc[i].ulNext = a->lpAutoInc[i].ulTaken;
    // Saved before the second write, which could replace the error code of the failure being
    // reported.
    const uint32_t osCode = zrtFileLastError();
    writeNextValues(a);
    dbfError.uiOsCode = osCode;
    return refuseAppend(a, DBF_GEN_WRITE,
                        "the next values of the autoincrement fields cannot "
                        "be written to the field descriptors");
}

// `k` counts from 0 within the batch last taken: with first value 100 and step 10, the record with
// k = 2 gets 120.
void stampAutoIncrements(DBFAREA* a, uint32_t k) {
    for (uint32_t i = 0; i < a->uiAutoIncCount; ++i) {
        const DBFAUTOINC& e = a->lpAutoInc[i];
        encodeInteger(int32_t(e.ulTaken + k * e.uiStep),
                      a->lpRecordBuf + a->lpulFieldOffset[e.uiField]);
        markNull(a, e.uiField, false);
    }
}

int32_t writeAutoIncrements(DBFAREA* a) {
    // Shared use has nothing pending, because takeAutoIncrements wrote the values at once.
    if (a->fShared || !a->fAutoIncChanged) return 0;
    if (!writeNextValues(a)) {
        dbfError.uiSubCode = DBF_SUB_WRITE;
        dbfError.uiGenCode = DBF_GEN_WRITE;
        dbfError.uiOsCode = zrtFileLastError();
        dbfError.lpszFile = tableFileName(a);
        const int32_t answer = dbfReport(a);
        return answer != 0 ? answer : -1;
    }
    // Cleared only after a successful write, so a failed one is tried again with the next header.
    a->fAutoIncChanged = 0;
    return 0;
}

void noteAutoIncrementsOfUnit(DBFAREA* a) {
    for (uint32_t i = 0; i < a->uiAutoIncCount; ++i)
        a->lpAutoInc[i].ulUnitNext = a->lpAutoInc[i].ulNext;
}

// Needs an earlier noteAutoIncrementsOfUnit, as noteAutoIncrement does not set the values put back
// here. They go to the disk directly in either mode, which is why no change stays pending.
bool restoreAutoIncrementsOfUnit(DBFAREA* a) {
    if (a->uiAutoIncCount == 0) return true;
    for (uint32_t i = 0; i < a->uiAutoIncCount; ++i)
        a->lpAutoInc[i].ulNext = a->lpAutoInc[i].ulUnitNext;
    a->fAutoIncChanged = 0;
    return writeNextValues(a);
}

void putRecordKeepingAutoIncrements(DBFAREA* a, const uint8_t* record) {
    // The record goes in by the stretches between the autoincrement fields (noted in field
    // order, so in the order of their places), which keep their bytes.
    constexpr uint32_t kWidth = 4;
    uint32_t from = 0;
    for (uint32_t i = 0; i < a->uiAutoIncCount; ++i) {
        const uint32_t field = a->lpAutoInc[i].uiField;
        const uint32_t at = a->lpulFieldOffset[field];
        // With one such field at offset 5 in a record of 20 bytes, bytes 0 to 4 are copied here
        // and 9 to 19 after the loop. An entry out of field order would make the unsigned length
        // wrap.
        std::memmove(a->lpRecordBuf + from, record + from, at - from);
        if (std::memcmp(a->lpRecordBuf + at, record + at, kWidth) != 0)
            warnAutoIncrementKept(a, field);
        from = at + kWidth;
    }
    std::memmove(a->lpRecordBuf + from, record + from, a->uiRecordLen - from);
    // Done after the copies, so that a null mark brought in with the record does not stay on these
    // fields.
    for (uint32_t i = 0; i < a->uiAutoIncCount; ++i) markNull(a, a->lpAutoInc[i].uiField, false);
}

// Warns once per work area until forgetAutoIncrements, whichever field is concerned.
void warnAutoIncrementKept(DBFAREA* a, uint32_t index) {
    if (a->fAutoIncWarned) return;
    a->fAutoIncWarned = 1;
    const std::string text = std::string("the field ") +
                             zrtStrText(a->wa.area.lpFields[index].lpName) +
                             " is an autoincrement field: the table gives it its values, and a "
                             "value put into it is ignored";
    dbfAssert("autoincrement fields are read-only", text.c_str(), __LINE__);
}

}  // namespace dbf
