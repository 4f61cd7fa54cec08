// The memo file's header as the work area keeps it: the layout open found and, in exclusive
// use, the next free block, which reaches the header at flush and close.
#include "stores/memo_header.h"

#include <string>
#include <string_view>

#include "driver/error_codes.h"
#include "stores/memo_free_chain.h"
#include "table/shared_steps.h"

namespace dbf {

namespace {

using format::MemoLayoutKind;

bool hasMemoFile(const DBFAREA* a) {
    return a->hMemoFile != 0 && a->hMemoFile != -1;
}

const format::MemoLayout& level3() {
    return format::level3MemoLayout();
}

// Both layouts the driver writes keep the next free block in the same four bytes.
const format::MemoLayout& writtenLayout(const DBFAREA* a) {
    const format::MemoLayout* layout = memoLayoutOf(a);
    return layout ? *layout : level3();
}

bool readNextFree(const DBFAREA* a, uint32_t* block) {
    uint8_t bytes[4];
    if (zrtFileReadAt(a->hMemoFile, 0, bytes, sizeof bytes) != sizeof bytes) return false;
    *block = writtenLayout(a).nextFreeBlock(bytes);
    return true;
}

bool writeNextFree(const DBFAREA* a, uint32_t block) {
    uint8_t bytes[4];
    writtenLayout(a).putNextFreeBlock(bytes, block);
    return zrtFileWriteAt(a->hMemoFile, 0, bytes, sizeof bytes) == sizeof bytes;
}

int32_t reportHeaderWriteFailure(DBFAREA* a) {
    dbfError.uiSubCode = DBF_SUB_WRITE;
    dbfError.uiGenCode = DBF_GEN_WRITE;
    dbfError.uiOsCode = zrtFileLastError();
    dbfError.lpszFile = a->lpMemoFileName ? zrtStrText(a->lpMemoFileName) : nullptr;
    return dbfReport(a);
}

}  // namespace

const format::MemoLayout* memoLayoutOf(const DBFAREA* a) {
    switch (MemoLayoutKind(a->uiMemoLayout)) {
        case MemoLayoutKind::kLevel3:
            return &level3();
        case MemoLayoutKind::kLevel4:
            return zrtSettingGet(ZRT_SET_OTHERLAYOUTS) != 0
                       ? format::level4MemoLayout(a->uiMemoBlockSize)
                       : nullptr;
        case MemoLayoutKind::kFpt:
            return zrtSettingGet(ZRT_SET_OTHERLAYOUTS) != 0
                       ? format::fptMemoLayout(a->uiMemoBlockSize)
                       : nullptr;
        case MemoLayoutKind::kUnknown:
            break;
    }
    return nullptr;
}

bool memoFirstFreeBlock(const format::MemoLayout& layout, int32_t h, uint64_t size,
                        uint64_t* block) {
    uint8_t firstFour[4];
    if (zrtFileReadAt(h, 0, firstFour, sizeof firstFour) != sizeof firstFour) return false;
    const uint64_t header = layout.nextFreeBlock(firstFour);
    char tail[8] = {};
    const std::string_view terminator = layout.terminator();
    const uint32_t want = terminator.size() <= sizeof tail && size >= terminator.size()
                              ? uint32_t(terminator.size())
                              : 0;
    const uint32_t got = zrtFileReadAt(h, size - want, tail, want);
    const uint64_t past = layout.blockPastEnd(size, std::string_view(tail, got));
    *block = header > past ? header : past;
    return true;
}

void memoCreated(DBFAREA* a, const format::MemoLayout& layout) {
    a->uiMemoLayout = uint32_t(layout.kind());
    a->uiMemoBlockSize = layout.blockSize();
    // The header names the first block past itself; in the level-3 layout that is the block
    // of filler before the first text.
    a->ulMemoNextFree = uint32_t(layout.blockPastEnd(layout.headerSize(), {}));
    a->fMemoHeaderStale = 0;
}

void memoOpened(DBFAREA* a) {
    const int32_t h = a->hMemoFile;
    const format::MemoProbe probe = format::probeMemoFile(
        [h](uint64_t offset, uint8_t* into, size_t n) -> size_t {
            return zrtFileReadAt(h, offset, into, uint32_t(n));
        },
        a->dbHeader[0]);
    a->uiMemoLayout = uint32_t(probe.kind);
    a->uiMemoBlockSize = probe.blockSize;
    a->ulMemoNextFree = 0;
    a->fMemoHeaderStale = 0;
    const format::MemoLayout* layout = memoLayoutOf(a);
    // In shared use every append finds the block under the memo header lock.
    if (!layout || a->fShared || a->fReadOnly) return;
    const uint64_t size = zrtFileSeek(h, 0, 2);
    uint64_t block = 0;
    // A header that cannot be read leaves 0: appends then go past the end of the file.
    if (size != UINT64_MAX && memoFirstFreeBlock(*layout, h, size, &block)) {
        a->ulMemoNextFree = block <= UINT32_MAX ? uint32_t(block) : UINT32_MAX;
    }
    // A level-4 header that names a run of freed blocks keeps naming it.
    uint32_t head = 0;
    if (layout->kind() == MemoLayoutKind::kLevel4 && size != UINT64_MAX && readNextFree(a, &head) &&
        FreeChain(*layout, h, size, head).any()) {
        a->ulMemoNextFree = head;
    }
}

int32_t memoFlushHeader(DBFAREA* a) {
    if (!a->fMemoHeaderStale || !hasMemoFile(a)) return 0;
    // Reported once: a close that follows a failed flush does not report it again.
    a->fMemoHeaderStale = 0;
    return writeNextFree(a, a->ulMemoNextFree) ? 0 : reportHeaderWriteFailure(a);
}

int32_t memoEmpty(DBFAREA* a) {
    if (!hasMemoFile(a)) return 0;
    const format::MemoLayout* layout = memoLayoutOf(a);
    if (!layout) {
        dbfError.uiSubCode = DBF_SUB_OPEN_MEMO;
        dbfError.uiGenCode = DBF_GEN_CORRUPT;
        dbfError.lpszFile = a->lpMemoFileName ? zrtStrText(a->lpMemoFileName) : nullptr;
        const std::string text = std::string("the memo file has the ") +
                                 format::memoLayoutName(format::MemoLayoutKind(a->uiMemoLayout)) +
                                 " layout, which this driver does not write";
        const int32_t answer = reportWithText(a, text.c_str());
        return answer != 0 ? answer : -1;
    }
    memoForgetFreed(a);
    // The header alone, naming the first block past it (1 in the DBT layouts); the rest of
    // the header (and with it the layout and block size) stays.
    const uint32_t headerSize = layout->headerSize();
    a->ulMemoNextFree = uint32_t(layout->blockPastEnd(headerSize, {}));
    a->fMemoHeaderStale = 0;
    if (!writeNextFree(a, layout->emptyNextFree()) ||
        zrtFileSetSize(a->hMemoFile, headerSize) != 0) {
        return reportHeaderWriteFailure(a);
    }
    return 0;
}

bool memoEndNow(DBFAREA* a, uint64_t* size, uint32_t* nextFree) {
    *size = zrtFileSeek(a->hMemoFile, 0, 2);
    if (*size == UINT64_MAX) return false;
    if (!a->fShared && !a->fReadOnly) {
        *nextFree = a->ulMemoNextFree;
        return true;
    }
    return readNextFree(a, nextFree);
}

bool memoGoBackTo(DBFAREA* a, uint64_t size, uint32_t nextFree) {
    if (zrtFileSetSize(a->hMemoFile, size) != 0 || !writeNextFree(a, nextFree)) {
        return false;
    }
    a->ulMemoNextFree = nextFree;
    a->fMemoHeaderStale = 0;
    return true;
}

}  // namespace dbf
