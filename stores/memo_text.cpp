// Memo texts in the memo file: a text starts at the start of a 512-byte block, runs on
// through the following blocks and ends at the first 0x1A or 0x00. The field holds the
// number of its first block.
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "driver/internal.h"

namespace dbf {

namespace {

constexpr uint32_t kBlock = 512;
constexpr uint8_t kEnd = 0x1A;
constexpr uint8_t kTerminator[2] = {kEnd, kEnd};

// The length scan reads this many blocks at a time, through the one buffer (calls do not run
// in parallel); most texts end within the first read, which then gives the text too.
constexpr uint32_t kScanBlocks = 16;
uint8_t scanBuffer[kScanBlocks * kBlock];

uint64_t blockPosition(uint32_t block) {
    return uint64_t(block) * kBlock;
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

int32_t reportWriteFailure(DBFAREA* a, uint32_t genCode, uint32_t osCode) {
    dbfError.uiSubCode = 1111;
    dbfError.uiGenCode = genCode;
    dbfError.uiOsCode = osCode;
    dbfError.lpszFile = a->lpMemoFileName ? zrtStrText(a->lpMemoFileName) : nullptr;
    return dbfReport(a);
}

// Filler bytes between the end of the file and an appended memo: 0x1A, so that readers that
// end a text only at 0x1A 0x1A stop there too.
const uint8_t* fillerBlock() {
    static const std::array<uint8_t, kBlock> filler = [] {
        std::array<uint8_t, kBlock> bytes;
        bytes.fill(kEnd);
        return bytes;
    }();
    return filler.data();
}

bool writeAll(int32_t h, uint64_t pos, const void* bytes, uint32_t n) {
    return n == 0 || zrtFileWriteAt(h, pos, bytes, n) == n;
}

// Writes fill filler bytes, the text and its terminator from pos on, with one write where
// memory allows.
bool writeText(int32_t h, uint64_t pos, uint32_t fill, const char* text, uint32_t n,
               uint32_t terminatorLength) {
    const uint64_t total = uint64_t(fill) + n + terminatorLength;
    auto* bytes = total <= UINT32_MAX ? static_cast<uint8_t*>(zrtAlloc(size_t(total))) : nullptr;
    if (!bytes) {
        return writeAll(h, pos, fillerBlock(), fill) && writeAll(h, pos + fill, text, n) &&
               writeAll(h, pos + fill + n, kTerminator, terminatorLength);
    }
    memset(bytes, kEnd, fill);
    memcpy(bytes + fill, text, n);
    memcpy(bytes + fill + n, kTerminator, terminatorLength);
    const bool ok = writeAll(h, pos, bytes, uint32_t(total));
    zrtFree(bytes);
    return ok;
}

// Where an appended memo starts: the first block boundary after the end of the file. A file
// that ends in 0x1A 0x1A (the pair this driver writes after a text, one byte more than a
// single terminator) counts the second of them as filler already, so that block numbers stay
// those of a single terminator.
uint64_t appendBlock(int32_t h, uint64_t size, bool endsInPair) {
    uint64_t end = size;
    if (size >= kBlock + 2) {  // both bytes lie past the header block
        uint8_t last[2] = {0, 0};
        if (endsInPair ||
            (zrtFileReadAt(h, size - 2, last, 2) == 2 && last[0] == kEnd && last[1] == kEnd)) {
            end = size - 1;
        }
    }
    return end / kBlock + 1;
}

// The end of the memo file the last append of this program left: a text and 0x1A 0x1A up to
// `size`. A table in exclusive use that finds its file still that long needs not read those
// two bytes again before the next append; any other write forgets it.
struct AppendedEnd {
    int32_t handle = 0;
    uint64_t size = 0;
};
AppendedEnd appendedEnd;

bool endsInOwnPair(const DBFAREA* a, uint64_t size) {
    return !a->fShared && appendedEnd.handle == a->hMemoFile && appendedEnd.size == size;
}

// The bytes of text at the start of the scan buffer's first `got` bytes: up to the first
// 0x1A or 0x00.
uint32_t textIn(uint32_t got) {
    const void* end = memchr(scanBuffer, kEnd, got);
    const uint32_t upTo = end ? uint32_t(static_cast<const uint8_t*>(end) - scanBuffer) : got;
    const void* zero = memchr(scanBuffer, 0, upTo);
    return zero ? uint32_t(static_cast<const uint8_t*>(zero) - scanBuffer) : upTo;
}

// The length of a text of which `total` bytes lie before pos, scanning on from pos.
uint32_t lengthFrom(DBFAREA* a, uint64_t pos, uint64_t total) {
    for (;;) {
        const uint32_t count =
            textIn(zrtFileReadAt(a->hMemoFile, pos, scanBuffer, sizeof scanBuffer));
        // A text without terminator ends at the end of the file; no length passes 32 bits.
        constexpr uint64_t kLongest = UINT32_MAX - kBlock + 1;
        if (total + count >= kLongest) return uint32_t(kLongest);
        total += count;
        if (count != sizeof scanBuffer) break;
        pos += sizeof scanBuffer;
    }
    return uint32_t(total);
}

}  // namespace

bool memoEndNow(DBFAREA* a, uint64_t* size, uint32_t* nextFree) {
    uint8_t bytes[4] = {};
    *size = zrtFileSeek(a->hMemoFile, 0, 2);
    if (*size == UINT64_MAX || zrtFileReadAt(a->hMemoFile, 0, bytes, 4) != 4) return false;
    *nextFree = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                uint32_t(bytes[3]) << 24;
    return true;
}

bool memoGoBackTo(DBFAREA* a, uint64_t size, uint32_t nextFree) {
    memoForgetEnd(a->hMemoFile);
    const uint8_t bytes[4] = {uint8_t(nextFree), uint8_t(nextFree >> 8), uint8_t(nextFree >> 16),
                              uint8_t(nextFree >> 24)};
    return zrtFileSetSize(a->hMemoFile, size) == 0 && writeAll(a->hMemoFile, 0, bytes, 4);
}

void memoForgetEnd(int32_t h) {
    if (appendedEnd.handle == h) appendedEnd = AppendedEnd{};
}

uint32_t memoLength(DBFAREA* a, uint32_t block) {
    return lengthFrom(a, blockPosition(block), 0);
}

HostString* memoRead(DBFAREA* a, uint32_t block, uint32_t n) {
    HostString* s = zrtStrNew(n);
    if (!s) return nullptr;
    char* text = zrtStrText(s);
    zrtFileReadAt(a->hMemoFile, blockPosition(block), text, n);
    if (convertsText(a)) zrtOemToAnsi(text, text, n);
    return s;
}

HostString* memoReadText(DBFAREA* a, uint32_t block) {
    const uint64_t pos = blockPosition(block);
    const uint32_t got = zrtFileReadAt(a->hMemoFile, pos, scanBuffer, sizeof scanBuffer);
    const uint32_t count = textIn(got);
    // A long text: its length from the rest of the file (the scan reuses the buffer), then
    // the whole text read into its string.
    if (count == sizeof scanBuffer) return memoRead(a, block, lengthFrom(a, pos + count, count));
    if (count == 0) return nullptr;
    HostString* s = zrtStrNew(count);
    if (!s) return nullptr;
    char* text = zrtStrText(s);
    memcpy(text, scanBuffer, count);
    if (convertsText(a)) zrtOemToAnsi(text, text, count);
    return s;
}

int32_t memoWrite(DBFAREA* a, uint32_t index, const char* text, uint32_t n) {
    const DBFFIELD& item = baseArea(a)->lpFields[index];
    uint8_t* field = a->lpRecordBuf + a->lpulFieldOffset[index];
    const int32_t h = a->hMemoFile;
    if (h == 0 || h == -1 || n == 0) {
        writeBlockNumber(field, item.uiLen, 0);
        return 0;
    }
    StoredText stored(a, text, n);
    if (!stored.bytes()) return reportWriteFailure(a, 24, ENOMEM);

    // A field without a block number has no old text whose length would count.
    const uint32_t oldBlock = readBlockNumber(field, item.uiLen);
    uint32_t oldLength = 0;
    if (oldBlock != 0 && callSlot<DBFM_VARLEN>(a, SLOT_GETVARLEN, index, &oldLength) != 0) {
        return reportWriteFailure(a, 24, zrtFileLastError());
    }
    const uint64_t size = zrtFileSeek(h, 0, 2);
    if (size == UINT64_MAX) return reportWriteFailure(a, 24, zrtFileLastError());
    // A block number past the end of the file (a damaged field) is no place to rewrite into:
    // that would write far beyond the file. Such a text is appended instead.
    // Inside a change unit the old text must outlive a roll-back: the new one is appended.
    const bool reuse = !a->fUnit && oldBlock != 0 && blockPosition(oldBlock) < size &&
                       n / kBlock <= oldLength / kBlock;

    std::optional<MemoHeaderLock> lock;
    // The lock is given up before the error method is asked.
    auto fail = [&](uint32_t genCode) {
        const uint32_t os = zrtFileLastError();
        lock.reset();
        return reportWriteFailure(a, genCode, os);
    };
    uint64_t block = oldBlock;
    uint32_t terminatorLength = 2;
    uint32_t fill = 0;  // filler bytes between the end of the file and the appended text
    if (reuse) {
        // The text and one terminator fit the old blocks; the second 0x1A only where it
        // still does.
        const uint64_t room = uint64_t(oldLength / kBlock + 1) * kBlock;
        if (uint64_t(n) + 2 > room) terminatorLength = 1;
    } else {
        if (a->fShared) {
            lock.emplace(a);
            // Appending without the lock could hand the same blocks to two programs.
            if (!lock->held()) return fail(40);
        }
        const uint64_t end = a->fShared ? zrtFileSeek(h, 0, 2) : size;
        if (end == UINT64_MAX) return fail(24);
        block = appendBlock(h, end, endsInOwnPair(a, end));
        // Every block of the text must have a number that fits the header's 32 bits.
        if (block + (uint64_t(n) + 2) / kBlock + 1 > UINT32_MAX) return fail(24);
        if (blockPosition(uint32_t(block)) > end) {
            fill = uint32_t(blockPosition(uint32_t(block)) - end);
        }
    }

    const uint64_t start = blockPosition(uint32_t(block));
    appendedEnd = AppendedEnd{};
    bool ok = writeText(h, start - fill, fill, stored.bytes(), n, terminatorLength);
    if (ok && !reuse) {
        // The next free block follows a single terminator, as every reader of the header
        // expects.
        const uint32_t next = uint32_t((start + n + 1) / kBlock + 1);
        const uint8_t bytes[4] = {uint8_t(next), uint8_t(next >> 8), uint8_t(next >> 16),
                                  uint8_t(next >> 24)};
        ok = writeAll(h, 0, bytes, sizeof bytes);
        if (ok) appendedEnd = AppendedEnd{h, start + n + terminatorLength};
    }
    if (!ok) return fail(24);
    lock.reset();
    writeBlockNumber(field, item.uiLen, uint32_t(block));
    return 0;
}

}  // namespace dbf
