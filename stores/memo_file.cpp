// The memo file beside a table: created with the table, opened with it when its header says
// so, closed with it. Its name is the table's full name with the memo extension in place of
// the table's own, in the case of the table's extension (cust.dbf -> cust.dbt; cust.fpt for
// the tables of other software whose header names an FPT).
//
// With other software's layouts off, the memo file is the DBT that header bit 7 names, as
// always; with them on, the header's version byte and flags say which file it is, and a new
// table gets a memo file of the layout its version byte names.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/methods.h"
#include "table/format/file_names.h"
#include "table/format/header.h"
#include "table/format/memo_layout.h"

namespace dbf {

namespace {

constexpr uint32_t kMaxExtension = 7;
constexpr uint8_t kHasMemoBit = 0x80;

// The memo extension the work area's table information answers (a derived driver may
// answer another than ".DBT").
std::string memoExtension(DBFAREA* a) {
    DBFVALUE answer{};
    callSlot<DBFM_INFO>(a, SLOT_INFO, uint32_t(37), &answer);
    std::string ext(format::kMemoExtension);
    if ((answer.uiType == DBF_T_STRING || answer.uiType == DBF_T_STRING17) && answer.ulValue != 0) {
        const char* text = zrtStrText(reinterpret_cast<HostString*>(answer.ulValue));
        ext.assign(text, strnlen(text, kMaxExtension));
    }
    zrtValueClear(&answer);
    return ext;
}

bool otherLayouts() {
    return zrtSettingGet(ZRT_SET_OTHERLAYOUTS) != 0;
}

// The memo file the table's header names.
format::MemoFileKind memoFileKind(DBFAREA* a) {
    if (!otherLayouts()) {
        return (a->dbHeader[0] & kHasMemoBit) != 0 ? format::MemoFileKind::kDbt
                                                   : format::MemoFileKind::kNone;
    }
    const AREA* area = &a->wa.area;
    bool memoFields = false;
    for (uint32_t i = 0; i < area->uiFieldCount && !memoFields; ++i) {
        memoFields = format::family30FieldInMemoFile(area->lpFields[i].cType);
    }
    return format::memoFileOfTable(a->dbHeader[format::kHdrVersion],
                                   a->dbHeader[format::kHdrTableFlags], memoFields);
}

// The layout of the memo file made with a new table.
const format::MemoLayout& newMemoLayout(const DBFAREA* a) {
    const format::MemoLayoutKind kind =
        otherLayouts() ? format::newMemoLayoutOfTable(a->dbHeader[format::kHdrVersion],
                                                      a->dbHeader[format::kHdrTableFlags])
                       : format::MemoLayoutKind::kLevel3;
    switch (kind) {
        case format::MemoLayoutKind::kFpt:
            return *format::fptMemoLayout(format::kFptNewBlockSize);
        case format::MemoLayoutKind::kLevel4:
            return *format::level4MemoLayout(512);
        default:
            return format::level3MemoLayout();
    }
}

void setMemoFileName(DBFAREA* a, const char* fullName) {
    zrtStrRelease(a->lpMemoFileName);
    a->lpMemoFileName = zrtStrFromText(fullName ? fullName : "");
}

// The name an error reports must outlive the next open, which reuses the host's name buffer.
const char* keepForReport(const char* name) {
    static std::string kept;
    kept = name ? name : "";
    return kept.c_str();
}

}  // namespace

}  // namespace dbf

using namespace dbf;

extern "C" int32_t _dbfCreateMemFile(AREA* lpa, DBFOPENINFO* lpInfo) {
    DBFAREA* a = dbfArea(lpa);
    dbfError.uiSubCode = DBF_SUB_CREATE_MEMO;
    const format::MemoLayout& layout = newMemoLayout(a);
    const std::string_view extension = layout.kind() == format::MemoLayoutKind::kFpt
                                           ? format::kFptExtension
                                           : format::kMemoExtension;
    // The table's own full name, so that cust.dbf gives cust.dbt and never cust.dbf.DBT.
    const std::string name = format::memoFileName(
        a->lpFileName ? zrtStrText(a->lpFileName) : lpInfo->szFileName, extension);

    // An existing memo file (or a link of its name) is refused, never clobbered.
    a->hMemoFile =
        zrtFileOpen(name.c_str(), "", DBF_O_CREATE | DBF_O_NEWFILE, &dbfError, &lpszLastFullName);
    bool written = false;
    if (a->hMemoFile != -1) {
        std::string header(layout.headerSize(), '\0');
        layout.newHeader(reinterpret_cast<uint8_t*>(header.data()));
        written =
            zrtFileWrite(a->hMemoFile, header.data(), layout.headerSize()) == layout.headerSize();
    }
    if (!written) {
        dbfError.uiSubCode = DBF_SUB_CREATE_MEMO;
        dbfError.uiGenCode = DBF_GEN_CREATE;
        dbfError.uiFlags5 = 1;
        if (a->hMemoFile != -1) dbfError.uiOsCode = zrtFileLastError();
        dbfError.lpszFile = keepForReport(lpszLastFullName);
        return dbfReport(a);
    }
    dbfError = DBFERROR{};
    setMemoFileName(a, lpszLastFullName);
    memoCreated(a, layout);
    return 0;
}

extern "C" int32_t _dbfOpenMemFile(AREA* lpa, DBFOPENINFO* lpInfo) {
    DBFAREA* a = dbfArea(lpa);
    const format::MemoFileKind kind = memoFileKind(a);
    if (kind == format::MemoFileKind::kNone) return 0;
    a->fMemo = 1;
    uint32_t mode = a->fShared ? DBF_O_SHARED : DBF_O_EXCLUSIVE;
    if (!a->fReadOnly) mode |= DBF_O_READWRITE;
    dbfError.uiSubCode = DBF_SUB_OPEN_MEMO;
    // An FPT has its own extension, unless a derived driver names another.
    std::string memoExt = memoExtension(a);
    if (kind == format::MemoFileKind::kFpt && memoExt == format::kMemoExtension) {
        memoExt = format::kFptExtension;
    }

    // The request holds the table's full name; it is cut before the extension, as callers
    // of the open expect to find it afterwards.
    const std::string table = lpInfo->szFileName;
    const size_t dot = format::extensionDot(table);
    if (dot != std::string_view::npos) lpInfo->szFileName[dot] = '\0';

    int32_t h = zrtFileOpen(format::memoFileName(table, memoExt).c_str(), "", mode, &dbfError,
                            &lpszLastFullName);
    if (h == -1 && dbfError.uiOsCode == ENOENT) {
        // Other software names memo files in either case; try the other one before failing.
        DBFERROR first = dbfError;
        first.lpszFile = keepForReport(lpszLastFullName);
        dbfError = DBFERROR{};
        dbfError.uiSubCode = DBF_SUB_OPEN_MEMO;
        h = zrtFileOpen(format::memoFileNameInOtherCase(table, memoExt).c_str(), "", mode,
                        &dbfError, &lpszLastFullName);
        if (h == -1) dbfError = first;
    }
    if (h == -1) {
        if (dbfError.lpszFile == nullptr) dbfError.lpszFile = keepForReport(lpszLastFullName);
        zrtFileClose(a->hDbfFile);
        a->hDbfFile = -1;
        return dbfReport(a);
    }
    dbfError = DBFERROR{};
    a->hMemoFile = h;
    setMemoFileName(a, lpszLastFullName);
    memoOpened(a);
    return 0;
}

extern "C" int32_t _dbfCloseMemFile(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    if (a->hMemoFile != 0 && a->hMemoFile != -1) {
        memoFlushHeader(a);  // close has written it already, unless called alone
        // A file opened for reading has nothing of this program's to bring to the disk.
        if (!a->fReadOnly) zrtFileCommit(a->hMemoFile);
        zrtFileClose(a->hMemoFile);
        a->hMemoFile = -1;
    }
    memoForgetFreed(a);
    zrtStrRelease(a->lpMemoFileName);
    a->lpMemoFileName = nullptr;
    return 0;
}
