// Creating a table from the fields the host has defined.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "table/format.h"
#include "table/shared_steps.h"

using namespace dbf;
using namespace dbf::format;

namespace {

// The descriptors of the host's fields, with what the table needs besides its file.
struct Layout {
    uint8_t* descriptors = nullptr;
    uint32_t recordLen = 1;
    bool memo = false;
    bool object = false;
};

// Fills the descriptors through the field-name method and the host's field items; false when
// a field-name call failed.
bool describeFields(DBFAREA* a, Layout& layout) {
    AREA* lpa = baseArea(a);
    for (uint32_t i = 1; i <= lpa->uiFieldCount; ++i) {
        uint8_t descriptor[kDescriptorSize] = {};
        int32_t named = callSlot<DBFM_FIELDNAME>(a, SLOT_FIELDNAME, i, descriptor);
        if (named == -1) return false;
        FieldDescription d = describeField(lpa->lpFields[i - 1], descriptor);
        layout.recordLen += d.width;
        layout.memo = layout.memo || d.memo;
        layout.object = layout.object || d.object;
        std::memcpy(layout.descriptors + kDescriptorSize * (i - 1), descriptor, kDescriptorSize);
        if (named != 0) return false;
    }
    return true;
}

// Reports what the static error record holds, then closes the work area; never 0.
int32_t failCreate(DBFAREA* a, Layout& layout, const char* text = nullptr) {
    zrtFree(layout.descriptors);
    layout.descriptors = nullptr;
    int32_t answer = text != nullptr ? reportWithText(a, text) : dbfReport(a);
    callSlot<DBFM_AREA>(a, SLOT_CLOSE);
    return answer != 0 ? answer : -1;
}

// A create that failed after its file was made leaves no table behind: the work area, the
// memo file and the object store are closed and the files this create made are removed
// (only new files are made, so they hold nothing of anyone's). Returns the result, never 0.
int32_t discardTable(DBFAREA* a, int32_t result) {
    const std::string name = tableFileName(a);
    const std::string memo = a->hMemoFile > 0 && a->lpMemoFileName != nullptr
                                 ? zrtStrText(a->lpMemoFileName)
                                 : std::string();
    const bool madeStore = a->lpObjStorage != nullptr;
    callSlot<DBFM_AREA>(a, SLOT_CLOSE);
    callSlot<DBFM_AREA>(a, SLOT_CLOSEMEMFILE);
    if (a->lpObjCountStream != nullptr || a->lpObjStorage != nullptr) closeObjStore(a);
    if (!memo.empty()) zrtFileRemove(memo.c_str());
    if (madeStore) zrtFileRemove(format::objectStoreName(name).c_str());
    if (!name.empty()) zrtFileRemove(name.c_str());
    return result != 0 ? result : -1;
}

// The table's files are made new: an existing file of the name (the table, its memo file,
// its object store, or a symbolic link) is refused, never replaced or written through.
// Replacing a table is removing its files first (the C++ library's CreateOptions::replace).
constexpr uint32_t kCreateNew = DBF_O_CREATE | DBF_O_NEWFILE;

// Refuses the structure before any file is made: sub-code 1104, general code 20.
int32_t refuseStructure(DBFAREA* a, Layout& layout, const char* text) {
    dbfError.uiSubCode = DBF_SUB_CREATE_TABLE;
    dbfError.uiGenCode = DBF_GEN_CREATE;
    return failCreate(a, layout, text);
}

}  // namespace

extern "C" int32_t _dbfCreate(AREA* lpa, DBFOPENINFO* lpInfo) {
    DBFAREA* a = dbfArea(lpa);
    lpa->uiDriverIndex = lpInfo->uiDriverIndex;
    lpa->ulRequestId = lpInfo->ulRequestId;
    a->fShared = lpInfo->fShared != 0;
    a->fReadOnly = lpInfo->fReadOnly != 0;
    setTextKind(a, zrtSettingGet(ZRT_SET_NEWANSI) != 0);
    // A new table starts from a blank header and no records, also in a work area used before.
    std::memset(a->dbHeader, 0, sizeof a->dbHeader);
    a->ulRecCount = 0;

    Layout layout;
    if (lpa->uiFieldCount > kMaxFields)
        return refuseStructure(a, layout, "more fields than a table header can describe");
    uint32_t n = lpa->uiFieldCount;
    layout.descriptors = static_cast<uint8_t*>(zrtAlloc(kDescriptorSize * n));
    lpa->lpOrderCondInfo = static_cast<DBFORDERCONDINFO*>(zrtAlloc(sizeof(DBFORDERCONDINFO)));
    if (layout.descriptors == nullptr || lpa->lpOrderCondInfo == nullptr) {
        zrtFree(layout.descriptors);
        callSlot<DBFM_AREA>(a, SLOT_CLOSE);
        return reportMemoryFailure(a, "_dbfCreate");
    }
    zrtFill(layout.descriptors, 0, kDescriptorSize * n);
    zrtFill(lpa->lpOrderCondInfo, 0, sizeof(DBFORDERCONDINFO));

    // No file is made when a name cannot be given; the field-name method has said why.
    if (!describeFields(a, layout)) {
        zrtFree(layout.descriptors);
        callSlot<DBFM_AREA>(a, SLOT_CLOSE);
        return -1;
    }
    // The offsets that add-field gave must match the record the descriptors describe.
    if ((n > 0 && a->lpulFieldOffset == nullptr) || layout.recordLen != a->uiRecordLen)
        return refuseStructure(a, layout, "the fields were not defined through add-field");

    a->uiRecordLen = layout.recordLen;
    a->uiHeaderLen = newHeaderLength(n);
    a->fMemo = layout.memo;
    dbfError.uiSubCode = DBF_SUB_CREATE_TABLE;

    char extension[sizeof lpInfo->szDefExt];
    const char* defExt = defaultExtension(lpInfo, extension);
    lpszLastFullName = nullptr;
    a->hDbfFile = zrtFileOpen(lpInfo->szFileName, defExt, kCreateNew, &dbfError, &lpszLastFullName);
    if (a->hDbfFile == -1) return failCreate(a, layout);

    a->uiOpenMode = DBF_O_CREATE;
    zrtStrRelease(a->lpFileName);
    a->lpFileName =
        zrtStrFromText(lpszLastFullName != nullptr ? lpszLastFullName : lpInfo->szFileName);
    a->lockDesc.hLockFile = a->hDbfFile;

    a->dbHeader[kHdrVersion] |= kVersionPlain;
    if (layout.memo) a->dbHeader[kHdrVersion] |= kVersionMemo;
    if (layout.object) a->dbHeader[kHdrTableFlags] |= kTableFlagObjects;
    uint32_t codePage = zrtSettingGet(a->fAnsi ? ZRT_SET_WINCP : ZRT_SET_DOSCP);
    a->dbHeader[kHdrLanguage] = languageByteOfCodePage(codePage);

    if (int32_t written = callSlot<DBFM_AREA>(a, SLOT_WRITEDBHEADER); written != 0) {
        zrtFree(layout.descriptors);
        return discardTable(a, written);
    }
    uint32_t bytes = kDescriptorSize * n;
    uint64_t tail = kHeaderSize + uint64_t(bytes);
    if (zrtFileWriteAt(a->hDbfFile, kHeaderSize, layout.descriptors, bytes) < bytes ||
        zrtFileWriteAt(a->hDbfFile, tail, kNewTableTail, sizeof kNewTableTail) <
            sizeof kNewTableTail) {
        dbfError.uiSubCode = DBF_SUB_CREATE_TABLE;
        dbfError.uiGenCode = DBF_GEN_CREATE;
        dbfError.uiOsCode = zrtFileLastError();
        dbfError.uiFlags5 = 1;
        dbfError.lpszFile = tableFileName(a);
        zrtFree(layout.descriptors);
        int32_t answer = dbfReport(a);
        return discardTable(a, answer);
    }
    zrtFree(layout.descriptors);
    layout.descriptors = nullptr;
    lpInfo->lpDbHeader = a->dbHeader;

    int32_t result = 0;
    if (layout.memo) {
        result = callSlot<DBFM_OPEN>(a, SLOT_CREATEMEMFILE, lpInfo);
        if (result == 0) result = callSlot<DBFM_AREA>(a, SLOT_WRITEDBHEADER);
    }
    if (layout.object && result == 0) result = dbfOpenObjStore(a, lpInfo, 1);
    if (result != 0) return discardTable(a, result);

    result = callParent<DBFM_OPEN>(a, SLOT_OPEN, lpInfo);
    if (result != 0) return discardTable(a, result);
    a->lpRecordBuf = static_cast<uint8_t*>(zrtAlloc(a->uiRecordLen));
    if (a->lpRecordBuf == nullptr) return discardTable(a, reportMemoryFailure(a, "_dbfCreate"));
    a->fValidBuffer = 0;
    return callSlot<DBFM_AREA>(a, SLOT_GOTOP);
}
