// Records read and written in place a block at a time (table information DBF_INFO_GET_BLOCK
// and DBF_INFO_PUT_BLOCK), for a program that changes many records in one pass: one request
// to the cache for each page, not a load and a write-back for each record. Exclusive use only.
// Text that is converted between the file's OEM code page and ANSI, and records written
// through, go one at a time through the record buffer, as every load and write-back does.
#include <cstring>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "maintenance/exclusive_use.h"
#include "table/shared_steps.h"

namespace dbf {
namespace {

// The block of the value when it is one whose records all lie in the table, else null.
const DBFRECORDBLOCK* blockIn(const DBFAREA* a, const DBFVALUE* value) {
    if (value->uiType != DBF_T_POINTER || value->ulValue == 0) return nullptr;
    const auto* block = reinterpret_cast<const DBFRECORDBLOCK*>(uintptr_t(value->ulValue));
    const bool inTable = block->lpRecords != nullptr && block->ulFirst >= 1 &&
                         block->ulFirst <= a->ulRecCount &&
                         block->ulCount <= a->ulRecCount - block->ulFirst + 1;
    return inTable ? block : nullptr;
}

int32_t raise(DBFAREA* a, uint32_t subCode, uint32_t genCode, uint32_t osCode) {
    dbfError.uiSubCode = subCode;
    dbfError.uiGenCode = genCode;
    dbfError.uiOsCode = osCode;
    dbfError.lpszFile = tableFileName(a);
    const int32_t answer = dbfReport(a);
    return answer != 0 ? answer : -1;
}

// Each record of the block through the record buffer: loaded (and converted) into the block,
// or from the block written back (converted, or through to the file). The cursor's record is
// read again when next needed; on the end-of-file position the buffer holds the blank again.
int32_t eachThroughBuffer(DBFAREA* a, const DBFRECORDBLOCK& block, bool put) {
    const uint32_t home = a->ulRecNo, len = a->uiRecordLen;
    const uint32_t positioned = a->fPositioned, deleted = a->fDeleted;
    int32_t result = 0;
    for (uint32_t k = 0; k < block.ulCount && result == 0; ++k) {
        uint8_t* record = block.lpRecords + size_t(k) * len;
        a->ulRecNo = block.ulFirst + k;
        if (put) {
            std::memcpy(a->lpRecordBuf, record, len);
            a->fValidBuffer = 1;
            a->fUpdateHeader = 1;
            result = writeBack(a);
        } else {
            result = loadRecord(a);
            if (result == 0) std::memcpy(record, a->lpRecordBuf, len);
        }
    }
    a->ulRecNo = home;
    a->fPositioned = positioned;
    a->fDeleted = deleted;
    a->fValidBuffer = 0;
    if (!positioned) {
        blankRecord(a);
        a->fValidBuffer = 1;
    }
    return result;
}

}  // namespace

int32_t recordBlock(DBFAREA* a, uint32_t code, const DBFVALUE* value) {
    const bool put = code == DBF_INFO_PUT_BLOCK;
    if (callSlot<DBFM_AREA>(a, SLOT_GOCOLD) != 0) return -1;
    if (put) {
        if (const int32_t refused = refuseSharedOrReadOnly(a)) return refused;
    } else if (a->fShared) {
        return raise(a, DBF_SUB_EXCLUSIVE, DBF_GEN_SHARED, 0);
    }
    const DBFRECORDBLOCK* block = blockIn(a, value);
    if (block == nullptr) {
        dbfError.uiDetail = DBF_T_POINTER;
        return raise(a, DBF_SUB_DATA_TYPE, DBF_GEN_DATA_TYPE, 0);
    }
    if (block->ulCount == 0) return 0;
    if (convertsText(a) || (put && zrtSettingGet(ZRT_SET_WRITETHROUGH) != 0))
        return eachThroughBuffer(a, *block, put);
    if (!put) {
        if (copyRecordsFromCache(a, block->ulFirst, block->lpRecords, block->ulCount)) return 0;
        return raise(a, DBF_SUB_READ_RECORD, DBF_GEN_READ, zrtFileLastError());
    }
    a->fUpdateHeader = 1;
    // The cursor's record may be among them: it is read again when next needed.
    if (a->ulRecNo >= block->ulFirst && a->ulRecNo - block->ulFirst < block->ulCount)
        a->fValidBuffer = 0;
    if (copyRecordsIntoCache(a, block->ulFirst, block->lpRecords, block->ulCount, true)) return 0;
    return raise(a, DBF_SUB_WRITE, DBF_GEN_WRITE, zrtFileLastError());
}

}  // namespace dbf
