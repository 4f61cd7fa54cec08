// The layouts of memo files: how a file is cut into blocks, where its header keeps the next
// free block, how a text is laid into its blocks and how its end is found again. The driver
// reads and writes the level-3 layout; the level-4 DBT and the FPT layouts other software
// writes when asked to (else their texts are refused instead of being read as something else).
//
// Knows bytes only: the caller reads and writes the file.
#ifndef ZEPHDBF_TABLE_FORMAT_MEMO_LAYOUT_H
#define ZEPHDBF_TABLE_FORMAT_MEMO_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace dbf::format {

// The layouts memo files come in. The values are kept in a work area: 0 is the one a new
// work area starts with.
enum class MemoLayoutKind : uint32_t {
    kLevel3 = 0,   // 512-byte blocks; a text ends at 0x1A (or 0x00); next free block LE at 0
    kLevel4 = 1,   // blocks of the header's size; a text starts FF FF 08 00 and its length
    kFpt = 2,      // big-endian block size and next free block; typed, sized blocks
    kUnknown = 3,  // too short or damaged to tell
};

// A short name of a layout for messages: "level-3 DBT", "level-4 DBT", "FPT", "unknown".
const char* memoLayoutName(MemoLayoutKind kind);

// What a block holds, as the block header of an FPT file says; blocks of the DBT layouts
// have no type and count as text.
enum class MemoBlockType : uint32_t {
    kPicture = 0,  // a picture or other binary bytes
    kText = 1,
    kObject = 2,  // an embedded object's bytes
};

// The memo file a table has: none, a DBT (level 3 or 4, as its own header tells) or an FPT.
// `tableFlags` is header byte 28, where the 0x30 family marks its memo file; some writers
// leave that mark out, so a table of that family with fields kept in the memo file
// (`memoFields`) has one all the same.
enum class MemoFileKind { kNone, kDbt, kFpt };
MemoFileKind memoFileOfTable(uint8_t version, uint8_t tableFlags, bool memoFields = false);
// Whether a field of this letter keeps its value in the memo file in a table of the 0x30
// family: M, G, P and W (B is a double there).
bool family30FieldInMemoFile(char letter);
// The layout of the memo file made for a new table with memo fields: FPT where the version
// byte names one, level-4 DBT for versions 0x8B, 0xCB and 0x8C, else the level-3 DBT.
MemoLayoutKind newMemoLayoutOfTable(uint8_t version, uint8_t tableFlags);

// What a text's first block shows of it.
struct TextStart {
    bool isText;       // the block starts a text of this layout at all
    uint32_t offset;   // bytes of the block before the text (its block header)
    bool lengthKnown;  // the block header gives the length ...
    uint64_t length;   // ... which is this
    MemoBlockType type;
};

// The bytes of one memo layout. Every integer the layout stores is 32 bits wide; a block
// number names the block that starts at block number x blockSize().
class MemoLayout {
  public:
    virtual ~MemoLayout() = default;

    virtual MemoLayoutKind kind() const = 0;
    // Bytes per block.
    virtual uint32_t blockSize() const = 0;
    // The header at the start of the file; a new, empty memo file is this header alone.
    virtual uint32_t headerSize() const = 0;
    // Fills headerSize() bytes with the header of a new, empty file.
    virtual void newHeader(uint8_t* header) const = 0;
    // The next free block the header of an empty file names.
    virtual uint32_t emptyNextFree() const = 0;

    // The next free block, kept in the four bytes at offset 0 of the header: where the next
    // appended text starts.
    virtual uint32_t nextFreeBlock(const uint8_t* firstFour) const = 0;
    virtual void putNextFreeBlock(uint8_t* firstFour, uint32_t block) const = 0;

    // Writing a text: the bytes before it in its first block (at most 64, filled by
    // putTextHeader for a text of n bytes; layouts without block types ignore `type`) and the
    // bytes after it.
    virtual uint32_t textHeaderSize() const = 0;
    virtual void putTextHeader(uint8_t* out, uint64_t n, MemoBlockType type) const = 0;
    virtual std::string_view terminator() const = 0;
    // How many bytes of terminator() every reader needs after a text; the rest is written
    // where it fits, for readers that look for more.
    virtual uint32_t terminatorNeeded() const = 0;
    // The place of the first byte of a text this layout cannot store, or npos.
    virtual size_t unstorableByte(std::string_view text) const = 0;

    // Reading a text: what the first `got` bytes of its first block show (the layout needs at
    // most textHeaderSize() of them) ...
    virtual TextStart textStart(const uint8_t* block, size_t got) const = 0;
    // ... and, when its length is not known from them, how many of the `n` bytes of a run
    // that continues the text still belong to it (all n: the text goes on past the run).
    virtual size_t textBytesIn(const uint8_t* run, size_t n) const = 0;

    // The block after a text of n bytes written from `block` on: the header's next free
    // block after an append. May pass 32 bits; the caller refuses such a text.
    virtual uint64_t blockAfterText(uint64_t block, uint64_t n) const = 0;
    // The first block an append may use in a file of `size` bytes whose last bytes are
    // `tail` (up to terminator().size() of them, fewer in a short file).
    virtual uint64_t blockPastEnd(uint64_t size, std::string_view tail) const = 0;
};

// The level-3 layout, the one the driver writes.
const MemoLayout& level3MemoLayout();

// The level-4 layout of a file whose header gives `blockSize` bytes per block; null when that
// is no multiple of 512 a header can state.
const MemoLayout* level4MemoLayout(uint32_t blockSize);

// Freed blocks of a level-4 file form a chain from the header's next free block on: the first
// block of each run of free blocks holds the next run's block and this run's length in
// blocks. The chain ends at a link to the end of the file.
struct FreeRun {
    uint32_t next;
    uint32_t blocks;
};
constexpr uint32_t kFreeRunSize = 8;
// The run whose first bytes these are (at least kFreeRunSize of them); none when they start a
// text instead or name no block.
bool readFreeRun(const uint8_t* bytes, size_t got, FreeRun* run);
void putFreeRun(uint8_t* out, FreeRun run);

// The FPT layout of a file whose header gives `blockSize` bytes per block (FPT files use 64
// most); null for 0, which names no block size.
const MemoLayout* fptMemoLayout(uint32_t blockSize);
// The block size of the FPT files the driver creates.
constexpr uint32_t kFptNewBlockSize = 64;

// The first byte a level-3 text cannot hold: 0x1A and 0x00 end a text for every reader of the
// layout, so a text holding one would come back cut. npos when there is none.
inline size_t level3UnstorableByte(std::string_view text) {
    const size_t end = text.find('\x1A');
    const size_t zero = text.find('\0');
    return end < zero ? end : zero;
}

// Reads up to n bytes at a file offset into `into`, giving the number read (fewer at the end
// of the file).
using MemoFileReader = std::function<size_t(uint64_t offset, uint8_t* into, size_t n)>;

// The layout of a memo file, from its header, its first text blocks and (when known, else 0)
// the version byte of its table: 0x8B and 0xCB name the level-4 DBT, 0xF5 and 0x30-0x32 an
// FPT. A level-3 reading of a level-4 file gives three bytes of its block header for every
// text, so any sign of the level-4 layout wins.
struct MemoProbe {
    MemoLayoutKind kind;
    uint32_t blockSize;  // bytes per block the header gives (512 for level 3; 0 when unknown)
};
MemoProbe probeMemoFile(const MemoFileReader& read, uint8_t tableVersion = 0);
// Whether the layout of a table's DBT is told by its first text block rather than the table's
// version byte (a level-4 DBT beside a 0x83 table): that block must then stay a text, or a
// later probe would take the file for a level-3 one.
bool memoFirstTextTellsLayout(uint8_t tableVersion);

// Whether the first `got` bytes of a block look like the start of a text of a layout: what
// the driver asks before it reads a text and what a check asks of every block a field names.
bool memoBlockLooksLikeText(MemoLayoutKind kind, const uint8_t* block, size_t got);

}  // namespace dbf::format

#endif
