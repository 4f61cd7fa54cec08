// Telling the layout of a memo file from its bytes, and whether a block starts a text.
#include "table/format/coding.h"
#include "table/format/memo_layout.h"

namespace dbf::format {
namespace {

constexpr uint32_t kLevel3Block = 512;
// Header bytes 20-21: the block size of a level-4 file (0 in level-3 files, 1 or 512 in
// some files of either kind).
constexpr uint32_t kLevel4BlockSizeAt = 20;
// A level-4 text starts with these bytes, then its length (counting these 8 bytes).
constexpr uint8_t kLevel4Mark[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr uint32_t kLevel4TextHeader = 8;

bool startsLevel4Text(const uint8_t* block, size_t got) {
    return got >= sizeof kLevel4Mark && block[0] == kLevel4Mark[0] && block[1] == kLevel4Mark[1] &&
           block[2] == kLevel4Mark[2] && block[3] == kLevel4Mark[3];
}

// Whether a level-4 text starts at the offset; `empty` tells whether the file ends there.
bool startsLevel4TextAt(const MemoFileReader& read, uint64_t offset, bool* empty = nullptr) {
    uint8_t bytes[sizeof kLevel4Mark] = {};
    const size_t got = read(offset, bytes, sizeof bytes);
    if (empty) *empty = got == 0;
    return startsLevel4Text(bytes, got);
}

// Whether the block at the offset is a run of freed level-4 blocks right after which a level-4
// text starts: the first block of a file whose first text was freed.
bool startsLevel4TextAfterFreeRun(const MemoFileReader& read, uint64_t offset, uint32_t blockSize) {
    uint8_t bytes[kFreeRunSize] = {};
    FreeRun run{};
    return readFreeRun(bytes, read(offset, bytes, sizeof bytes), &run) &&
           startsLevel4TextAt(read, offset + uint64_t(run.blocks) * blockSize);
}

// Level 7 with a memo file (0x8C) keeps it in the level-4 layout too.
bool versionNamesLevel4(uint8_t version) {
    return version == 0x8B || version == 0xCB || version == 0x8C;
}
// The 0x30 family, whose memo file is marked in header byte 28.
bool versionOfFamily30(uint8_t version) {
    return version >= 0x30 && version <= 0x32;
}
bool versionNamesFpt(uint8_t version) {
    return version == 0xF5 || versionOfFamily30(version);
}
constexpr uint8_t kVersionMemoBit = 0x80;
constexpr uint8_t kFamily30MemoFlag = 0x02;
// FPT header bytes 6-7: the block size, big-endian.
constexpr uint32_t kFptBlockSizeAt = 6;

}  // namespace

const char* memoLayoutName(MemoLayoutKind kind) {
    switch (kind) {
        case MemoLayoutKind::kLevel3:
            return "level-3 DBT";
        case MemoLayoutKind::kLevel4:
            return "level-4 DBT";
        case MemoLayoutKind::kFpt:
            return "FPT";
        case MemoLayoutKind::kUnknown:
            break;
    }
    return "unknown";
}

MemoFileKind memoFileOfTable(uint8_t version, uint8_t tableFlags, bool memoFields) {
    if (versionOfFamily30(version)) {
        const bool marked = (tableFlags & kFamily30MemoFlag) != 0;
        return marked || memoFields ? MemoFileKind::kFpt : MemoFileKind::kNone;
    }
    if (versionNamesFpt(version)) return MemoFileKind::kFpt;
    return (version & kVersionMemoBit) != 0 ? MemoFileKind::kDbt : MemoFileKind::kNone;
}

bool family30FieldInMemoFile(char letter) {
    return letter == 'M' || letter == 'G' || letter == 'P' || letter == 'W';
}

MemoLayoutKind newMemoLayoutOfTable(uint8_t version, uint8_t tableFlags) {
    // Asked only of a table that has memo fields.
    if (memoFileOfTable(version, tableFlags, true) == MemoFileKind::kFpt)
        return MemoLayoutKind::kFpt;
    return versionNamesLevel4(version) ? MemoLayoutKind::kLevel4 : MemoLayoutKind::kLevel3;
}

MemoProbe probeMemoFile(const MemoFileReader& read, uint8_t tableVersion) {
    uint8_t header[kLevel4BlockSizeAt + 2] = {};
    const size_t got = read(0, header, sizeof header);
    if (versionNamesFpt(tableVersion)) {
        const uint32_t blockSize =
            got >= kFptBlockSizeAt + 2 ? getBig16(header + kFptBlockSizeAt) : 0;
        return {blockSize != 0 ? MemoLayoutKind::kFpt : MemoLayoutKind::kUnknown, blockSize};
    }
    if (got < 4) return {MemoLayoutKind::kUnknown, 0};

    const uint32_t stated = got == sizeof header ? get16(header + kLevel4BlockSizeAt) : 0;
    const bool wholeBlocks = stated != 0 && stated % kLevel3Block == 0;
    const uint32_t level4Block = wholeBlocks ? stated : kLevel3Block;
    if (versionNamesLevel4(tableVersion)) return {MemoLayoutKind::kLevel4, level4Block};
    // Block 1 is the first a text can start in, 512 bytes on or as far as the block size
    // the header states. A stated size of whole blocks other than 512 in a file that holds
    // no text yet is taken at its word too: level-3 writers leave those bytes 0.
    bool empty = false;
    if (startsLevel4TextAt(read, kLevel3Block)) return {MemoLayoutKind::kLevel4, level4Block};
    const uint64_t firstBlock = level4Block;
    if (wholeBlocks && startsLevel4TextAfterFreeRun(read, firstBlock, level4Block)) {
        return {MemoLayoutKind::kLevel4, level4Block};
    }
    if (stated != 0 && stated != 1 && stated != kLevel3Block &&
        (startsLevel4TextAt(read, stated, &empty) || (empty && wholeBlocks))) {
        return {MemoLayoutKind::kLevel4, level4Block};
    }
    return {MemoLayoutKind::kLevel3, kLevel3Block};
}

bool memoFirstTextTellsLayout(uint8_t tableVersion) {
    return !versionNamesLevel4(tableVersion) && !versionNamesFpt(tableVersion);
}

bool memoBlockLooksLikeText(MemoLayoutKind kind, const uint8_t* block, size_t got) {
    switch (kind) {
        case MemoLayoutKind::kLevel3:
            // Any bytes make a level-3 text, but a level-4 block header read as one gives
            // three bytes of garbage: such a block is no level-3 text.
            return !startsLevel4Text(block, got);
        case MemoLayoutKind::kLevel4:
            return got >= kLevel4TextHeader && startsLevel4Text(block, got) &&
                   get32(block + 4) >= kLevel4TextHeader;
        case MemoLayoutKind::kFpt:
            // A big-endian type: 0 picture, 1 text, 2 object.
            return got >= 8 && block[0] == 0 && block[1] == 0 && block[2] == 0 && block[3] <= 2;
        case MemoLayoutKind::kUnknown:
            break;
    }
    return false;
}

}  // namespace dbf::format
