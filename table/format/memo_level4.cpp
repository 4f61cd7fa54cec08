// The level-4 memo layout other software writes: blocks of the size the header states at bytes
// 20-21 (a multiple of 512), the next free block at bytes 0-3 as in level 3, and texts that
// start FF FF 08 00 and a length that counts those eight bytes. A text may hold any byte.
// Runs of freed blocks start with the next run's block and their own length instead.
#include <array>
#include <cstring>

#include "table/format/coding.h"
#include "table/format/memo_layout.h"

namespace dbf::format {
namespace {

constexpr uint32_t kUnit = 512;
// The largest multiple of 512 the header's 16 bits hold.
constexpr uint32_t kMaxUnits = 0xFFFF / kUnit;
constexpr uint32_t kBlockSizeAt = 20;
constexpr uint32_t kTextHeader = 8;
constexpr uint8_t kMark[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr MemoBlockType kText = MemoBlockType::kText;
// Not needed (the length says where a text ends), but readers that scan for an end stop here.
constexpr char kPair[2] = {'\x1A', '\x1A'};

class Level4Layout final : public MemoLayout {
  public:
    explicit Level4Layout(uint32_t blockSize = kUnit) : blockSize_(blockSize) {}

    MemoLayoutKind kind() const override { return MemoLayoutKind::kLevel4; }
    uint32_t blockSize() const override { return blockSize_; }
    uint32_t headerSize() const override { return blockSize_; }
    void newHeader(uint8_t* header) const override {
        std::memset(header, 0, blockSize_);
        put32(header, emptyNextFree());
        put16(header + kBlockSizeAt, blockSize_);
    }
    uint32_t emptyNextFree() const override { return 1; }
    uint32_t nextFreeBlock(const uint8_t* firstFour) const override { return get32(firstFour); }
    void putNextFreeBlock(uint8_t* firstFour, uint32_t block) const override {
        put32(firstFour, block);
    }

    uint32_t textHeaderSize() const override { return kTextHeader; }
    void putTextHeader(uint8_t* out, uint64_t n, MemoBlockType) const override {
        std::memcpy(out, kMark, sizeof kMark);
        put32(out + sizeof kMark, uint32_t(n + kTextHeader));
    }
    std::string_view terminator() const override { return {kPair, sizeof kPair}; }
    uint32_t terminatorNeeded() const override { return 0; }
    size_t unstorableByte(std::string_view) const override { return std::string_view::npos; }

    TextStart textStart(const uint8_t* block, size_t got) const override {
        if (!memoBlockLooksLikeText(kind(), block, got)) return {false, 0, false, 0, kText};
        return {true, kTextHeader, true, uint64_t(get32(block + sizeof kMark)) - kTextHeader,
                kText};
    }
    // Never asked: every text states its length.
    size_t textBytesIn(const uint8_t*, size_t n) const override { return n; }

    uint64_t blockAfterText(uint64_t block, uint64_t n) const override {
        return block + (kTextHeader + n + sizeof kPair + blockSize_ - 1) / blockSize_;
    }
    uint64_t blockPastEnd(uint64_t size, std::string_view) const override {
        const uint64_t past = (size + blockSize_ - 1) / blockSize_;
        return past > 1 ? past : 1;
    }

  private:
    uint32_t blockSize_;
};

}  // namespace

bool readFreeRun(const uint8_t* bytes, size_t got, FreeRun* run) {
    if (got < kFreeRunSize || std::memcmp(bytes, kMark, sizeof kMark) == 0) return false;
    *run = FreeRun{get32(bytes), get32(bytes + 4)};
    return run->blocks != 0;
}

void putFreeRun(uint8_t* out, FreeRun run) {
    put32(out, run.next);
    put32(out + 4, run.blocks);
}

const MemoLayout* level4MemoLayout(uint32_t blockSize) {
    static const std::array<Level4Layout, kMaxUnits> layouts = [] {
        std::array<Level4Layout, kMaxUnits> all;
        for (uint32_t i = 0; i < kMaxUnits; ++i) all[i] = Level4Layout((i + 1) * kUnit);
        return all;
    }();
    if (blockSize == 0 || blockSize % kUnit != 0 || blockSize / kUnit > kMaxUnits) return nullptr;
    return &layouts[blockSize / kUnit - 1];
}

}  // namespace dbf::format
