// The level-3 memo layout: 512-byte blocks, a header block whose first four bytes hold the
// next free block, and texts that start at a block and end at the first 0x1A or 0x00.
#include <cstring>

#include "table/format/coding.h"
#include "table/format/memo_layout.h"

namespace dbf::format {
namespace {

constexpr uint32_t kBlock = 512;
constexpr uint8_t kEnd = 0x1A;
// Some readers end a text only at 0x1A 0x1A: two are written, and block numbers are counted
// as after one (the second stands where filler would).
constexpr char kPair[2] = {char(kEnd), char(kEnd)};

class Level3Layout final : public MemoLayout {
  public:
    MemoLayoutKind kind() const override { return MemoLayoutKind::kLevel3; }
    uint32_t blockSize() const override { return kBlock; }
    uint32_t headerSize() const override { return kBlock; }
    void newHeader(uint8_t* header) const override {
        std::memset(header, 0, kBlock);
        put32(header, emptyNextFree());
    }
    uint32_t emptyNextFree() const override { return 1; }
    uint32_t nextFreeBlock(const uint8_t* firstFour) const override { return get32(firstFour); }
    void putNextFreeBlock(uint8_t* firstFour, uint32_t block) const override {
        put32(firstFour, block);
    }

    uint32_t textHeaderSize() const override { return 0; }
    void putTextHeader(uint8_t*, uint64_t, MemoBlockType) const override {}
    std::string_view terminator() const override { return {kPair, sizeof kPair}; }
    uint32_t terminatorNeeded() const override { return 1; }
    size_t unstorableByte(std::string_view text) const override {
        return level3UnstorableByte(text);
    }

    TextStart textStart(const uint8_t* block, size_t got) const override {
        return {memoBlockLooksLikeText(kind(), block, got), 0, false, 0, MemoBlockType::kText};
    }
    size_t textBytesIn(const uint8_t* run, size_t n) const override {
        const void* end = std::memchr(run, kEnd, n);
        const size_t upTo = end ? size_t(static_cast<const uint8_t*>(end) - run) : n;
        const void* zero = std::memchr(run, 0, upTo);
        return zero ? size_t(static_cast<const uint8_t*>(zero) - run) : upTo;
    }

    // The block after the one that holds a single terminator.
    uint64_t blockAfterText(uint64_t block, uint64_t n) const override {
        return (block * kBlock + n + 1) / kBlock + 1;
    }
    // The first block boundary after the end of the file; a file that ends in 0x1A 0x1A
    // past its header counts the second of them as filler already.
    uint64_t blockPastEnd(uint64_t size, std::string_view tail) const override {
        const bool endsInPair = size >= kBlock + 2 && tail == terminator();
        return (endsInPair ? size - 1 : size) / kBlock + 1;
    }
};

}  // namespace

const MemoLayout& level3MemoLayout() {
    static const Level3Layout layout;
    return layout;
}

}  // namespace dbf::format
