// Memo texts in the memo file, read and written through the bytes of its layout: a text
// starts at the start of a block and runs on through the following blocks; the field holds
// the number of its first block.
//
// Appends in exclusive use write each text in one write and keep the next free block in the
// work area; the header gets it at flush and close. A crash in between leaves the header
// behind the file, so every open (and, in shared use, every append under the memo header
// lock) takes the larger of the header's block and the first one past the file's end: no
// text is ever written over another.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "stores/memo_free_chain.h"
#include "stores/memo_header.h"
#include "table/format/memo_layout.h"
#include "table/shared_steps.h"

namespace dbf {

namespace {

using format::MemoLayout;
using format::MemoLayoutKind;

// The length scan reads this many level-3 blocks at a time, through the one buffer (calls do
// not run in parallel); most texts end within the first read, which then gives the text too.
constexpr uint32_t kScanBytes = 16 * 512;
uint8_t scanBuffer[kScanBytes];
// The longest block header of a layout (8 bytes in the level-4 and FPT layouts).
constexpr uint32_t kMaxTextHeader = 64;

bool hasMemoFile(const DBFAREA* a) {
    return a->hMemoFile != 0 && a->hMemoFile != -1;
}

MemoLayoutKind layoutKind(const DBFAREA* a) {
    return MemoLayoutKind(a->uiMemoLayout);
}

const MemoLayout* knownLayout(const DBFAREA* a) {
    return memoLayoutOf(a);
}

uint64_t blockPosition(const MemoLayout& layout, uint64_t block) {
    return block * layout.blockSize();
}

const char* memoFileName(const DBFAREA* a) {
    return a->lpMemoFileName ? zrtStrText(a->lpMemoFileName) : nullptr;
}

// "record 3, field NOTES": where a failure happened, for the reports below.
std::string placeOf(DBFAREA* a, uint32_t index) {
    const DBFFIELD& item = baseArea(a)->lpFields[index];
    const char* name = item.lpName ? zrtStrText(item.lpName) : "?";
    return "record " + std::to_string(a->ulRecNo) + ", field " + name;
}

// A report whose answer is never 0: a text that cannot be read or stored is never taken for
// an empty one.
int32_t refuse(DBFAREA* a, uint32_t subCode, uint32_t genCode, uint32_t osCode,
               const std::string& text) {
    dbfError.uiSubCode = subCode;
    dbfError.uiGenCode = genCode;
    dbfError.uiOsCode = osCode;
    dbfError.lpszFile = memoFileName(a);
    const int32_t answer = reportWithText(a, text.c_str());
    return answer != 0 ? answer : -1;
}

int32_t refuseLayout(DBFAREA* a, uint32_t index, const char* doing) {
    return refuse(a, DBF_SUB_OPEN_MEMO, DBF_GEN_CORRUPT, 0,
                  placeOf(a, index) + ": the memo file has the " +
                      format::memoLayoutName(layoutKind(a)) +
                      " layout, which this driver does not " + doing);
}

int32_t refuseNotAText(DBFAREA* a, uint32_t index, uint64_t block) {
    const bool level3 = layoutKind(a) == MemoLayoutKind::kLevel3;
    return refuse(a, DBF_SUB_OPEN_MEMO, DBF_GEN_CORRUPT, 0,
                  placeOf(a, index) + ": block " + std::to_string(block) +
                      " does not start a text of the " + format::memoLayoutName(layoutKind(a)) +
                      " layout" + (level3 ? " (it starts as a level-4 text does)" : ""));
}

int32_t refuseOutOfMemory(DBFAREA* a, uint32_t index, uint64_t n) {
    return refuse(a, 21, 1033, 0,
                  placeOf(a, index) + ": its memo text of " + std::to_string(n) +
                      " bytes does not fit in memory");
}

int32_t refuseUnstorable(DBFAREA* a, uint32_t index, std::string_view text, size_t at) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", unsigned(uint8_t(text[at])));
    return refuse(a, DBF_SUB_WRITE, DBF_GEN_DATA_TYPE, 0,
                  placeOf(a, index) + ": the text holds the byte " + byte + " at byte " +
                      std::to_string(at + 1) + ", which ends a text in this memo file");
}

int32_t reportWriteFailure(DBFAREA* a, uint32_t genCode, uint32_t osCode) {
    dbfError.uiSubCode = DBF_SUB_WRITE;
    dbfError.uiGenCode = genCode;
    dbfError.uiOsCode = osCode;
    dbfError.lpszFile = memoFileName(a);
    return dbfReport(a);
}

// A text stored as OEM when the table asks for it: a converted copy, so that the caller's
// string keeps its own bytes. Null when memory is refused.
class StoredText {
  public:
    StoredText(const DBFAREA* a, const char* text, uint32_t n) : bytes_(text) {
        if (!convertsText(a)) return;
        copy_ = static_cast<char*>(zrtAlloc(n));
        if (copy_) zrtAnsiToOem(text, copy_, n);
        bytes_ = copy_;
    }
    ~StoredText() { zrtFree(copy_); }
    StoredText(const StoredText&) = delete;
    StoredText& operator=(const StoredText&) = delete;
    const char* bytes() const { return bytes_; }

  private:
    const char* bytes_;
    char* copy_ = nullptr;
};

// The memo header lock: the table's lock base placed on the memo file.
class MemoHeaderLock {
  public:
    explicit MemoHeaderLock(DBFAREA* a) {
        desc_.hLockFile = a->hMemoFile;
        desc_.ulLockBase = a->lockDesc.ulLockBase;
        desc_.ulLockBaseLess1 = a->lockDesc.ulLockBaseLess1;
        held_ = NetAlck(&desc_) != 0;
    }
    ~MemoHeaderLock() { release(); }
    MemoHeaderLock(const MemoHeaderLock&) = delete;
    MemoHeaderLock& operator=(const MemoHeaderLock&) = delete;
    bool held() const { return held_; }
    void release() {
        if (held_) NetAunl(&desc_);
        held_ = false;
    }

  private:
    DBFLOCKDESC desc_{};
    bool held_ = false;
};

// Filler bytes between the end of the file and an appended memo: 0x1A, so that readers that
// end a text only at 0x1A 0x1A stop there too.
constexpr uint8_t kFiller = 0x1A;
const uint8_t* fillerBlock() {
    static const std::array<uint8_t, 512> filler = [] {
        std::array<uint8_t, 512> bytes;
        bytes.fill(kFiller);
        return bytes;
    }();
    return filler.data();
}

bool writeAll(int32_t h, uint64_t pos, const void* bytes, uint64_t n) {
    return n == 0 || (n <= UINT32_MAX && zrtFileWriteAt(h, pos, bytes, uint32_t(n)) == n);
}

// Writes `fill` filler bytes, the text's block header, the text and its terminator from pos
// on: in one write where memory allows.
bool writeText(const MemoLayout& layout, int32_t h, uint64_t pos, uint32_t fill, const char* text,
               uint32_t n, format::MemoBlockType type, std::string_view terminator) {
    uint8_t head[kMaxTextHeader];
    const uint32_t headSize = layout.textHeaderSize();
    layout.putTextHeader(head, n, type);
    const uint64_t total = uint64_t(fill) + headSize + n + terminator.size();
    auto* bytes = total <= UINT32_MAX ? static_cast<uint8_t*>(zrtAlloc(size_t(total))) : nullptr;
    if (!bytes) {
        const uint64_t at = pos + fill + headSize;
        for (uint32_t done = 0; done < fill; done += 512) {
            if (!writeAll(h, pos + done, fillerBlock(), fill - done < 512 ? fill - done : 512)) {
                return false;
            }
        }
        return writeAll(h, pos + fill, head, headSize) && writeAll(h, at, text, n) &&
               writeAll(h, at + n, terminator.data(), terminator.size());
    }
    memset(bytes, kFiller, fill);
    memcpy(bytes + fill, head, headSize);
    if (n != 0) memcpy(bytes + fill + headSize, text, n);
    if (!terminator.empty()) {
        memcpy(bytes + fill + headSize + n, terminator.data(), terminator.size());
    }
    const bool ok = writeAll(h, pos, bytes, total);
    zrtFree(bytes);
    return ok;
}

// Reads up to n bytes at pos; false (with the system's reason in *os) when fewer come than
// the file holds there: a failing read, not the end of the file.
bool readAt(int32_t h, uint64_t pos, void* into, uint32_t n, uint32_t* got, uint32_t* os) {
    // Texts are mostly read in the order they were written: many in one read of the system.
    *got = zrtFileReadAhead(h, pos, into, n);
    if (*got == n) return true;
    *os = zrtFileLastError();
    const uint64_t size = zrtFileSeek(h, 0, 2);
    if (size == UINT64_MAX) return false;
    const uint64_t held = size > pos ? std::min<uint64_t>(n, size - pos) : 0;
    return *got >= held;
}

int32_t refuseReadFailure(DBFAREA* a, uint32_t index, uint32_t os) {
    return refuse(a, DBF_SUB_READ_RECORD, DBF_GEN_READ, os,
                  placeOf(a, index) + ": its memo text cannot be read: " +
                      (os != 0 ? std::strerror(int(os)) : "the read came back short"));
}

// The scan of a text that starts at pos: its length, of which `total` bytes lie before pos.
// False when a read fails.
bool lengthFrom(const MemoLayout& layout, int32_t h, uint64_t pos, uint64_t* total, uint32_t* os) {
    for (;;) {
        uint32_t got = 0;
        if (!readAt(h, pos, scanBuffer, sizeof scanBuffer, &got, os)) return false;
        const size_t count = layout.textBytesIn(scanBuffer, got);
        *total += count;
        if (count != sizeof scanBuffer) return true;
        pos += sizeof scanBuffer;
    }
}

// The text that block `block` holds: where it starts, its length and whether all of it is
// in the scan buffer, which holds the first bytes read.
struct FoundText {
    uint64_t pos;
    uint64_t length;
    bool inBuffer;
    uint32_t bufferOffset;  // where it starts in the buffer
    format::MemoBlockType type;
};

// Finds the text of a block; false (with *result the report's answer) when the block holds
// no text of the layout.
bool findText(DBFAREA* a, uint32_t index, const MemoLayout& layout, uint32_t block,
              FoundText* found, int32_t* result) {
    const uint64_t pos = blockPosition(layout, block);
    uint32_t got = 0, os = 0;
    if (!readAt(a->hMemoFile, pos, scanBuffer, sizeof scanBuffer, &got, &os)) {
        *result = refuseReadFailure(a, index, os);
        return false;
    }
    const format::TextStart start = layout.textStart(scanBuffer, got);
    if (got == 0) {  // past the end of the file: no text
        *found = FoundText{pos, 0, true, 0, format::MemoBlockType::kText};
        return true;
    }
    if (!start.isText || start.offset > got) {
        *result = refuseNotAText(a, index, block);
        return false;
    }
    found->pos = pos + start.offset;
    found->bufferOffset = start.offset;
    found->type = start.type;
    if (start.lengthKnown) {  // the block header gives it; a damaged one may pass the end
        found->length = start.length;
        found->inBuffer = start.offset + start.length <= got;
        if (!found->inBuffer) {
            const uint64_t size = zrtFileSeek(a->hMemoFile, 0, 2);
            if (size != UINT64_MAX && found->pos + found->length > size) {
                found->length = size - found->pos;
            }
        }
        return true;
    }
    const size_t count = layout.textBytesIn(scanBuffer + start.offset, got - start.offset);
    found->inBuffer = start.offset + count < sizeof scanBuffer;
    found->length = count;
    if (!found->inBuffer &&
        !lengthFrom(layout, a->hMemoFile, pos + sizeof scanBuffer, &found->length, &os)) {
        *result = refuseReadFailure(a, index, os);
        return false;
    }
    return true;
}

// A string of the n bytes at pos, converted for OEM tables when `convert` says so.
int32_t readInto(DBFAREA* a, uint32_t index, uint64_t pos, uint64_t n, bool convert,
                 HostString** text) {
    // No text passes 32 bits; one that would is more than any memory holds.
    HostString* s = n < UINT32_MAX ? zrtStrNew(uint32_t(n)) : nullptr;
    if (!s) return refuseOutOfMemory(a, index, n);
    char* bytes = zrtStrText(s);
    uint32_t got = 0, os = 0;
    if (!readAt(a->hMemoFile, pos, bytes, uint32_t(n), &got, &os)) {
        zrtStrRelease(s);
        return refuseReadFailure(a, index, os);
    }
    if (convert) zrtOemToAnsi(bytes, bytes, uint32_t(n));
    *text = s;
    return 0;
}

// The text a found block holds, in a new string: from the scan buffer when it is all there.
int32_t readFound(DBFAREA* a, uint32_t index, const FoundText& found, bool convert,
                  HostString** text) {
    if (!found.inBuffer) return readInto(a, index, found.pos, found.length, convert, text);
    HostString* s = zrtStrNew(uint32_t(found.length));
    if (!s) return refuseOutOfMemory(a, index, found.length);
    char* bytes = zrtStrText(s);
    memcpy(bytes, scanBuffer + found.bufferOffset, found.length);
    if (convert) zrtOemToAnsi(bytes, bytes, uint32_t(found.length));
    *text = s;
    return 0;
}

format::BlockNumberForm blockForm(DBFAREA* a, uint32_t index) {
    return format::blockNumberForm(a->dbHeader[0], baseArea(a)->lpFields[index].uiLen);
}

void putFieldBlock(DBFAREA* a, uint32_t index, uint32_t block) {
    const uint32_t len = baseArea(a)->lpFields[index].uiLen;
    writeBlockNumber(a->lpRecordBuf + a->lpulFieldOffset[index], len, block, blockForm(a, index));
}

bool usesFreeChain(const MemoLayout& layout) {
    return layout.kind() == MemoLayoutKind::kLevel4;
}

// The blocks a text of n bytes takes from its first one on, by its block header and itself.
uint64_t blocksOfText(const MemoLayout& layout, uint64_t n) {
    return (layout.textHeaderSize() + n + layout.blockSize() - 1) / layout.blockSize();
}

// The text a field names before it is changed: its block, the blocks it surely takes, and
// whether they may go to the free chain once the field names another text.
struct OldText {
    uint32_t block = 0;
    uint32_t length = 0;
    bool freeable = false;
};

// Whether block `block` still starts a text of the layout (the bytes of one found before).
bool startsText(const MemoLayout& layout, int32_t h, uint32_t block) {
    uint8_t start[kMaxTextHeader];
    const uint32_t got =
        zrtFileReadAt(h, blockPosition(layout, block), start, layout.textHeaderSize());
    return format::memoBlockLooksLikeText(layout.kind(), start, got);
}

// The header's next free block: in exclusive use the one kept, else the one in the file.
bool headerNextFree(DBFAREA* a, uint32_t* block) {
    if (!a->fShared) {
        *block = a->ulMemoNextFree;
        return true;
    }
    uint8_t bytes[4];
    if (zrtFileReadAt(a->hMemoFile, 0, bytes, sizeof bytes) != sizeof bytes) return false;
    *block = memoLayoutOf(a)->nextFreeBlock(bytes);
    return true;
}

// Makes the header name `block`: in exclusive use at flush and close, in shared use now.
bool setHeaderNextFree(DBFAREA* a, const MemoLayout& layout, uint32_t block) {
    if (!a->fShared) {
        if (a->ulMemoNextFree != block) a->fMemoHeaderStale = 1;
        a->ulMemoNextFree = block;
        return true;
    }
    uint8_t bytes[4];
    layout.putNextFreeBlock(bytes, block);
    return writeAll(a->hMemoFile, 0, bytes, sizeof bytes);
}

// Gives the old text's blocks to the free chain; in shared use under the memo header lock.
bool freeOldText(DBFAREA* a, const MemoLayout& layout, const OldText& old) {
    if (!old.freeable || !startsText(layout, a->hMemoFile, old.block)) return true;
    // A file whose first text tells its layout keeps that text's blocks (lost, not reused).
    if (old.block == layout.emptyNextFree() && format::memoFirstTextTellsLayout(a->dbHeader[0])) {
        return true;
    }
    const uint64_t size = zrtFileSeek(a->hMemoFile, 0, 2);
    uint32_t head = 0;
    if (size == UINT64_MAX || !headerNextFree(a, &head)) return false;
    FreeChain chain(layout, a->hMemoFile, size, head);
    uint32_t newHead = head;
    return chain.give(old.block, blocksOfText(layout, old.length), &newHead) &&
           setHeaderNextFree(a, layout, newHead);
}

// A replaced text whose blocks wait for the record to reach the table file: until then a crash
// would leave the file's record naming them.
struct FreedText {
    uint32_t recNo;
    uint32_t index;
    uint32_t block;
    uint32_t length;
};
struct FreedList {
    uint32_t count;
    uint32_t capacity;
    FreedText texts[1];
};
// More replaced texts between two flushes than this leave the rest of their blocks unused.
constexpr uint32_t kMostFreed = 1u << 16;

void holdFreed(DBFAREA* a, uint32_t index, const OldText& old) {
    auto* list = static_cast<FreedList*>(a->lpMemoFreed);
    if (!list || list->count == list->capacity) {
        const uint32_t capacity = list ? list->capacity * 2 : 16;
        if (capacity > kMostFreed) return;
        auto* grown = static_cast<FreedList*>(
            zrtAlloc(sizeof(FreedList) + (capacity - 1) * sizeof(FreedText)));
        if (!grown) return;  // the blocks stay unused
        grown->count = list ? list->count : 0;
        grown->capacity = capacity;
        if (list) memcpy(grown->texts, list->texts, list->count * sizeof(FreedText));
        zrtFree(list);
        a->lpMemoFreed = list = grown;
    }
    list->texts[list->count++] = FreedText{a->ulRecNo, index, old.block, old.length};
}

// The block the record names in field `index` in the table file.
bool blockInTableFile(DBFAREA* a, uint32_t recNo, uint32_t index, uint32_t* block) {
    if (recNo == 0 || recNo > a->ulRecCount) return false;
    const uint32_t len = baseArea(a)->lpFields[index].uiLen;
    uint8_t field[16];
    if (len > sizeof field) return false;
    const uint64_t at = recordPosition(a, recNo) + a->lpulFieldOffset[index];
    if (zrtFileReadAt(a->hDbfFile, at, field, len) != len) return false;
    *block = readBlockNumber(field, len, blockForm(a, index));
    return true;
}

// Writes n bytes of a block of `type` where the layout puts them: into the old text's blocks
// when they fit, else into a run of the free chain or past the end of the file; then the
// field names the block. Bytes the layout cannot hold are refused first.
int32_t storeBytes(DBFAREA* a, uint32_t index, const MemoLayout& layout, const char* bytes,
                   uint32_t n, format::MemoBlockType type, OldText old) {
    // Refused before anything is written: a reader would take the text as cut there.
    const size_t bad = layout.unstorableByte(std::string_view(bytes, n));
    if (bad != std::string_view::npos) return refuseUnstorable(a, index, {bytes, n}, bad);
    const int32_t h = a->hMemoFile;
    const uint64_t size = zrtFileSeek(h, 0, 2);
    if (size == UINT64_MAX) return reportWriteFailure(a, 24, zrtFileLastError());
    const uint32_t blockSize = layout.blockSize();
    const std::string_view pair = layout.terminator();
    const uint32_t needed = layout.terminatorNeeded();
    // The bytes the old text's blocks surely hold: its block header, itself and the end a
    // reader needs, rounded up to whole blocks.
    const uint64_t oldBytes = uint64_t(layout.textHeaderSize()) + old.length + needed;
    const uint64_t room = (oldBytes + blockSize - 1) / blockSize * blockSize;
    // A block number past the end of the file (a damaged field) is no place to rewrite into:
    // that would write far beyond the file. Such a text is appended instead.
    // Inside a change unit the old text must outlive a roll-back: the new one is appended, and
    // the free chain is neither used nor given to.
    const bool reuse = !a->fUnit && old.block != 0 && blockPosition(layout, old.block) < size &&
                       layout.textHeaderSize() + uint64_t(n) + needed <= room;
    const bool chained = usesFreeChain(layout) && !a->fUnit;
    old.freeable = old.freeable && chained && !reuse;

    std::optional<MemoHeaderLock> lock;
    // The lock is given up before the error method is asked.
    auto fail = [&](uint32_t genCode) {
        const uint32_t os = zrtFileLastError();
        lock.reset();
        return reportWriteFailure(a, genCode, os);
    };
    uint64_t block = old.block;
    std::string_view terminator = pair;
    uint32_t fill = 0;  // filler bytes between the end of the file and the appended text
    uint64_t end = size;
    uint32_t head = 0;  // the header's next free block before the write
    std::optional<FreeChain> chain;
    bool fromChain = false;
    if (reuse) {
        // The text and the end a reader needs fit the old blocks; the whole pair only where
        // it still does.
        if (layout.textHeaderSize() + uint64_t(n) + pair.size() > room) {
            terminator = pair.substr(0, needed);
        }
    } else {
        if (a->fShared) {
            lock.emplace(a);
            // Appending without the lock could hand the same blocks to two programs.
            if (!lock->held()) return fail(40);
            end = zrtFileSeek(h, 0, 2);
            if (end == UINT64_MAX || !memoFirstFreeBlock(layout, h, end, &block)) return fail(24);
            if (!headerNextFree(a, &head)) return fail(24);
        } else {
            // Nothing but this work area writes the file; a file grown past the block kept
            // (it never is) would still not be written over.
            head = a->ulMemoNextFree;
            const uint64_t past = (end + blockSize - 1) / blockSize;
            block = a->ulMemoNextFree > past ? a->ulMemoNextFree : past;
        }
        if (usesFreeChain(layout)) chain.emplace(layout, h, end, head);
        uint32_t found = 0;
        // A run must hold the whole terminator too, as an appended text has it: some readers
        // of the layout read past the length and stop only there.
        if (chained && chain->find(layout.blockAfterText(0, n), &found)) {
            fromChain = true;
            block = found;
        } else {
            // Every block of the text must have a number the header's 32 bits hold.
            if (layout.blockAfterText(block, n) > UINT32_MAX) {
                lock.reset();
                return refuse(a, DBF_SUB_WRITE, DBF_GEN_WRITE, 0,
                              placeOf(a, index) + ": the memo file is full: the text would end " +
                                  "past block 4294967295, the last one its header can name");
            }
            const uint64_t start = blockPosition(layout, block);
            // Filler up to the text's block; a header that names a block further on leaves
            // the blocks between unwritten.
            if (start > end && start - end <= blockSize) fill = uint32_t(start - end);
        }
    }

    const bool appended = !reuse && !fromChain;
    const uint64_t start = blockPosition(layout, block);
    bool ok = writeText(layout, h, start - fill, fill, bytes, n, type, terminator);
    // The header's next free block afterwards: past the appended text, unless it names a run
    // of free blocks, whose last one then links there.
    uint32_t newHead = head;
    if (ok && fromChain) ok = chain->unlink(&newHead);
    if (ok && appended) {
        const uint32_t after = uint32_t(layout.blockAfterText(block, n));
        if (chain && chain->any()) {
            ok = chain->linkEndTo(after);
        } else {
            newHead = after;
        }
    }
    if (ok && !reuse) ok = setHeaderNextFree(a, layout, newHead);
    if (!ok) {
        // An append leaves the file as it was: no part of the text, the header untouched.
        if (appended) zrtFileSetSize(h, end);
        return fail(24);
    }
    lock.reset();
    if (old.freeable) holdFreed(a, index, old);
    putFieldBlock(a, index, uint32_t(block));
    return 0;
}

// Blanks the field; in the level-4 layout its old text's blocks go to the free chain (a block
// that starts no text is left alone, without a word: the field is blank all the same).
int32_t clearField(DBFAREA* a, uint32_t index, const MemoLayout* layout, OldText old) {
    if (layout && old.block != 0 && usesFreeChain(*layout) && !a->fUnit) {
        uint8_t start[kMaxTextHeader];
        const uint32_t got = zrtFileReadAt(a->hMemoFile, blockPosition(*layout, old.block), start,
                                           layout->textHeaderSize());
        const format::TextStart text = layout->textStart(start, got);
        old.freeable = text.isText && text.lengthKnown;
        old.length = text.length < UINT32_MAX ? uint32_t(text.length) : UINT32_MAX;
    }
    if (old.freeable) holdFreed(a, index, old);
    putFieldBlock(a, index, 0);
    return 0;
}

// What every memo write shares: a table without a memo file keeps no text, an empty one
// blanks the field, and a layout this build does not know is refused. Otherwise `store` gets
// the layout and the block the field names now, and writes the text.
template <class Store>
int32_t writeField(DBFAREA* a, uint32_t index, uint32_t n, Store store) {
    if (!hasMemoFile(a)) {
        putFieldBlock(a, index, 0);
        return 0;
    }
    const MemoLayout* layout = knownLayout(a);
    OldText old;
    old.block = memoFieldBlock(a, index);
    if (n == 0) return clearField(a, index, layout, old);
    if (!layout) return refuseLayout(a, index, "write");
    return store(*layout, old);
}

}  // namespace

void memoForgetFreed(DBFAREA* a) {
    zrtFree(a->lpMemoFreed);
    a->lpMemoFreed = nullptr;
}

int32_t memoReleaseFreed(DBFAREA* a) {
    auto* list = static_cast<FreedList*>(a->lpMemoFreed);
    const MemoLayout* layout = hasMemoFile(a) ? knownLayout(a) : nullptr;
    if (!list || !layout || a->fReadOnly) {
        memoForgetFreed(a);
        return 0;
    }
    std::optional<MemoHeaderLock> lock;
    if (a->fShared) lock.emplace(a);
    bool ok = true;
    // Without the lock the blocks stay unused: never handed out twice.
    for (uint32_t i = 0; ok && (!lock || lock->held()) && i < list->count; ++i) {
        const FreedText& t = list->texts[i];
        uint32_t named = 0;
        // A record that still names the text (its change never reached the file) keeps it.
        if (!blockInTableFile(a, t.recNo, t.index, &named) || named == t.block) continue;
        ok = freeOldText(a, *layout, OldText{t.block, t.length, true});
    }
    memoForgetFreed(a);
    if (ok) return 0;
    const uint32_t os = zrtFileLastError();
    lock.reset();
    return reportWriteFailure(a, 24, os);
}

uint32_t memoFieldBlock(DBFAREA* a, uint32_t index) {
    const uint32_t len = baseArea(a)->lpFields[index].uiLen;
    return readBlockNumber(a->lpRecordBuf + a->lpulFieldOffset[index], len, blockForm(a, index));
}

int32_t memoLength(DBFAREA* a, uint32_t index, uint32_t block, uint32_t* n) {
    *n = 0;
    const MemoLayout* layout = knownLayout(a);
    if (!layout) return refuseLayout(a, index, "read");
    FoundText found{};
    int32_t result = 0;
    if (!findText(a, index, *layout, block, &found, &result)) return result;
    // Given as the longest a 32-bit length holds; reading the text fails then.
    *n = found.length < UINT32_MAX ? uint32_t(found.length) : UINT32_MAX;
    return 0;
}

int32_t memoRead(DBFAREA* a, uint32_t index, uint32_t block, uint32_t n, HostString** text) {
    *text = nullptr;
    const MemoLayout* layout = knownLayout(a);
    if (!layout) return refuseLayout(a, index, "read");
    return readInto(a, index, blockPosition(*layout, block) + layout->textHeaderSize(), n,
                    convertsText(a), text);
}

int32_t memoReadText(DBFAREA* a, uint32_t index, uint32_t block, HostString** text) {
    *text = nullptr;
    const MemoLayout* layout = knownLayout(a);
    if (!layout) return refuseLayout(a, index, "read");
    FoundText found{};
    int32_t result = 0;
    if (!findText(a, index, *layout, block, &found, &result)) return result;
    if (found.length == 0) return 0;
    return readFound(a, index, found, convertsText(a), text);
}

int32_t memoReadBytes(DBFAREA* a, uint32_t index, HostString** bytes, format::MemoBlockType* type) {
    *bytes = nullptr;
    *type = format::MemoBlockType::kText;
    const uint32_t block = a->fMemo ? memoFieldBlock(a, index) : 0;
    if (block == 0 || !hasMemoFile(a)) return 0;
    const MemoLayout* layout = knownLayout(a);
    if (!layout) return refuseLayout(a, index, "read");
    FoundText found{};
    int32_t result = 0;
    if (!findText(a, index, *layout, block, &found, &result)) return result;
    *type = found.type;
    return found.length == 0 ? 0 : readFound(a, index, found, false, bytes);
}

int32_t memoWrite(DBFAREA* a, uint32_t index, const char* text, uint32_t n) {
    return writeField(a, index, n, [&](const MemoLayout& layout, OldText old) {
        // A field without a block number has no old text whose length would count.
        if (old.block != 0 && callSlot<DBFM_VARLEN>(a, SLOT_GETVARLEN, index, &old.length) != 0) {
            return reportWriteFailure(a, 24, zrtFileLastError());
        }
        old.freeable = old.block != 0;
        StoredText stored(a, text, n);
        if (!stored.bytes()) return reportWriteFailure(a, 24, ENOMEM);
        return storeBytes(a, index, layout, stored.bytes(), n, format::MemoBlockType::kText, old);
    });
}

int32_t memoWriteBytes(DBFAREA* a, uint32_t index, format::MemoBlockType type, const char* bytes,
                       uint32_t n) {
    return writeField(a, index, n, [&](const MemoLayout& layout, OldText old) {
        if (old.block != 0) {
            FoundText found{};
            int32_t result = 0;
            if (!findText(a, index, layout, old.block, &found, &result)) return result;
            old.length = found.length < UINT32_MAX ? uint32_t(found.length) : UINT32_MAX;
            old.freeable = found.length != 0;
        }
        return storeBytes(a, index, layout, bytes, n, type, old);
    });
}

}  // namespace dbf
