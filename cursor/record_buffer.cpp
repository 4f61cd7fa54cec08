// The record buffer cycle: going hot (permission to change the current record), going cold
// (writing a changed record back), and the two routines that move a record between the
// buffer and the table file. Shared tables read and write the file directly, so that other
// programs' changes are seen at the next load; exclusive tables go through the host's
// 1024-byte page cache.
#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "locking/lock_list.h"
#include "table/format.h"
#include "values/other_kinds.h"

namespace dbf {
namespace {

constexpr uint32_t kPageSize = 1024;

// Fills the error record with a refusal or an input/output failure of the table file and
// reports it; the error method's answer.
int32_t raiseError(DBFAREA* a, uint32_t subCode, uint32_t genCode, uint32_t osCode) {
    dbfError.uiSubCode = subCode;
    dbfError.uiGenCode = genCode;
    dbfError.uiOsCode = osCode;
    dbfError.uiFlags5 = 0;
    dbfError.uiFlags6 = 0;
    if (a->lpFileName) dbfError.lpszFile = zrtStrText(a->lpFileName);
    return dbfReport(a);
}

// A failed read or write never counts as done, whatever the error method answered: the
// buffer does not hold the record, or the record's changes are not in the file.
int32_t raiseTransferFailure(DBFAREA* a, uint32_t subCode, uint32_t genCode) {
    const int32_t answer = raiseError(a, subCode, genCode, zrtFileLastError());
    return answer != 0 ? answer : -1;
}

// Copies the record out of the cache pages that hold its place, asking the cache once for
// each page the record touches (a record inside one page: one call, one copy). False when the
// cache supplied no page.
bool readThroughCache(DBFAREA* a) {
    const uint64_t place = recordPosition(a, a->ulRecNo);
    uint64_t page = place - place % kPageSize;
    uint32_t start = uint32_t(place % kPageSize);
    uint32_t copied = 0;
    while (copied < a->uiRecordLen) {
        const uint8_t* bytes = zrtCachePageRead(a->hDbfFile, page, kPageSize);
        if (!bytes) return false;
        const uint32_t n = std::min(a->uiRecordLen - copied, kPageSize - start);
        std::memcpy(a->lpRecordBuf + copied, bytes + start, n);
        copied += n;
        page += kPageSize;
        start = 0;
    }
    return true;
}

// Copies the record into the cache pages that hold its place. Only a page whose bytes change
// is asked for writing: a record across two pages that changed in one leaves the other clean,
// and a record that went hot unchanged writes nothing. An appended record is new to the file
// and goes to its pages without the comparison. False when the cache supplied no page.
bool writeThroughCache(DBFAREA* a) {
    return copyRecordsIntoCache(a, a->ulRecNo, a->lpRecordBuf, 1, a->fAppended == 0);
}

// An exclusive table's record written through at once: an appended one together with the
// end-of-file byte after it (one write), then the header's count, so that a program killed
// before its next flush leaves the record in the file and counted.
bool writeThrough(DBFAREA* a) {
    const uint64_t place = recordPosition(a, a->ulRecNo);
    if (!a->fAppended)
        return zrtFileWriteAt(a->hDbfFile, place, a->lpRecordBuf, a->uiRecordLen) == a->uiRecordLen;
    static std::vector<uint8_t> bytes;
    bytes.assign(a->lpRecordBuf, a->lpRecordBuf + a->uiRecordLen);
    bytes.push_back(format::kEndOfFile);
    if (zrtFileWriteAt(a->hDbfFile, place, bytes.data(), uint32_t(bytes.size())) != bytes.size())
        return false;
    format::put32(a->dbHeader + format::kHdrRecCount, a->ulRecCount);
    return zrtFileWriteAt(a->hDbfFile, format::kHdrRecCount, a->dbHeader + format::kHdrRecCount,
                          4) == 4;
}

// Writes the buffer's bytes to the record's place; false on a short write or a missing page.
bool storeRecord(DBFAREA* a) {
    if (!a->fShared) {
        if (zrtSettingGet(ZRT_SET_WRITETHROUGH) != 0) return writeThrough(a);
        return writeThroughCache(a);
    }
    const uint64_t place = recordPosition(a, a->ulRecNo);
    return zrtFileWriteAt(a->hDbfFile, place, a->lpRecordBuf, a->uiRecordLen) == a->uiRecordLen;
}

// Converts the record's text between the file's OEM code page and ANSI in place. The
// extended layout converts its text fields only: the conversion is not one-to-one above 0x7F,
// and the bytes of its binary fields, binary block numbers and null flags must stay as stored.
void convertText(DBFAREA* a, void (*convert)(const char*, char*, uint32_t)) {
    char* record = reinterpret_cast<char*>(a->lpRecordBuf);
    if (tableFamily(a) != format::TableFamily::kExtended) {
        convert(record, record, a->uiRecordLen);
        return;
    }
    const AREA* lpa = baseArea(a);
    for (uint32_t i = 0; i < lpa->uiFieldCount; ++i) {
        const DBFFIELD& f = lpa->lpFields[i];
        if (f.cType != 'C' && f.cType != 'V') continue;
        char* text = record + a->lpulFieldOffset[i];
        const bool lengthByte = f.cType == 'V' && variableIsShorter(a, i);
        convert(text, text, lengthByte ? f.uiLen - 1 : f.uiLen);
    }
}

}  // namespace

int32_t loadRecord(DBFAREA* a) {
    if (a->lpdbriPending)
        dbfAssert("lpa->lpdbriPending == NULL", "Attempting to have no pending relations", 4500);
    bool read;
    if (a->fShared) {
        const uint64_t place = recordPosition(a, a->ulRecNo);
        read = zrtFileReadAt(a->hDbfFile, place, a->lpRecordBuf, a->uiRecordLen) == a->uiRecordLen;
    } else {
        read = readThroughCache(a);
    }
    if (!read) return raiseTransferFailure(a, DBF_SUB_READ_RECORD, DBF_GEN_READ);
    if (convertsText(a)) convertText(a, zrtOemToAnsi);
    a->fPositioned = 1;
    a->fValidBuffer = 1;
    a->fDeleted = a->lpRecordBuf[0] == '*' ? 1 : 0;
    return 0;
}

bool copyRecordsIntoCache(DBFAREA* a, uint32_t recNo, const uint8_t* records, uint32_t count,
                          bool changedPagesOnly) {
    uint64_t place = recordPosition(a, recNo);
    uint64_t left = uint64_t(count) * a->uiRecordLen;
    if (changedPagesOnly && place % kPageSize + left > kPageSize) {
        // Records that are there already, across pages: every page is brought in before the
        // first byte changes, so that a page the cache cannot supply leaves no record half
        // changed.
        for (uint64_t page = place - place % kPageSize; page < place + left; page += kPageSize)
            if (!zrtCachePageRead(a->hDbfFile, page, kPageSize)) return false;
    }
    while (left > 0) {
        const uint32_t start = uint32_t(place % kPageSize);
        const auto n = uint32_t(std::min<uint64_t>(left, kPageSize - start));
        bool changed = !changedPagesOnly;
        if (!changed) {
            const uint8_t* now = zrtCachePageRead(a->hDbfFile, place - start, kPageSize);
            if (!now) return false;
            changed = std::memcmp(now + start, records, n) != 0;
        }
        if (changed) {
            uint8_t* bytes = zrtCachePageWrite(a->hDbfFile, place - start, kPageSize);
            if (!bytes) return false;
            std::memcpy(bytes + start, records, n);
        }
        records += n;
        place += n;
        left -= n;
    }
    return true;
}

bool copyRecordsFromCache(DBFAREA* a, uint32_t recNo, uint8_t* records, uint32_t count) {
    uint64_t place = recordPosition(a, recNo);
    uint64_t left = uint64_t(count) * a->uiRecordLen;
    while (left > 0) {
        const uint32_t start = uint32_t(place % kPageSize);
        const auto n = uint32_t(std::min<uint64_t>(left, kPageSize - start));
        const uint8_t* bytes = zrtCachePageRead(a->hDbfFile, place - start, kPageSize);
        if (!bytes) return false;
        std::memcpy(records, bytes + start, n);
        records += n;
        place += n;
        left -= n;
    }
    return true;
}

int32_t writeBack(DBFAREA* a) {
    if (!a->fValidBuffer) {
        // Only the record's own bytes may reach the file.
        const int32_t loaded = loadRecord(a);
        if (loaded != 0) return loaded;
    }
    const bool convert = convertsText(a);
    if (convert) {
        convertText(a, zrtAnsiToOem);
        // The buffer now holds the file's bytes, not the text values are read from.
        a->fValidBuffer = 0;
    }
    if (storeRecord(a)) return 0;
    if (convert) {
        // The changes stay in the buffer as text, so that a later go-cold can write them.
        convertText(a, zrtOemToAnsi);
        a->fValidBuffer = 1;
    }
    return raiseTransferFailure(a, DBF_SUB_WRITE, DBF_GEN_WRITE);
}

}  // namespace dbf

using namespace dbf;

extern "C" int32_t _dbfGoHot(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    if (a->fShared && !a->fFileLocked && !lockListFind(a, a->ulRecNo))
        return raiseError(a, DBF_SUB_UNLOCKED, DBF_GEN_UNLOCKED, 0);
    if (a->fReadOnly) return refuseReadOnly(a);
    a->fHotBuffer = 1;
    return 0;
}

extern "C" int32_t _dbfGoCold(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    if (!a->fHotBuffer) return 0;
    if (a->lpdbriPending) dbfAssert("!(lpa->fHotBuffer && lpa->lpdbriPending)", "", 495);
    if (settleAppendWrite(a, writeBack(a)) != 0) return -1;
    a->fHotBuffer = 0;
    a->fUpdateHeader = 1;
    return 0;
}
