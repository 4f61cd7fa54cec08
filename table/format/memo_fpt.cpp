// The FPT memo layout other software writes beside tables of versions 0x30-0x32 and 0xF5: a
// 512-byte header whose big-endian integers give the next free block (bytes 0-3) and the block
// size (bytes 6-7), and blocks that start with a big-endian block type and length. A block may
// hold any byte; nothing follows its bytes.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "table/format/coding.h"
#include "table/format/memo_layout.h"

namespace dbf::format {
namespace {

constexpr uint32_t kHeader = 512;
constexpr uint32_t kBlockSizeAt = 6;
constexpr uint32_t kTextHeader = 8;

class FptLayout final : public MemoLayout {
  public:
    explicit FptLayout(uint32_t blockSize) : blockSize_(blockSize) {}

    MemoLayoutKind kind() const override { return MemoLayoutKind::kFpt; }
    uint32_t blockSize() const override { return blockSize_; }
    uint32_t headerSize() const override { return kHeader; }
    void newHeader(uint8_t* header) const override {
        std::memset(header, 0, kHeader);
        putBig32(header, emptyNextFree());
        putBig16(header + kBlockSizeAt, blockSize_);
    }
    // The first block past the header: block 8 with 64-byte blocks, block 1 with larger ones.
    uint32_t emptyNextFree() const override { return (kHeader + blockSize_ - 1) / blockSize_; }
    uint32_t nextFreeBlock(const uint8_t* firstFour) const override { return getBig32(firstFour); }
    void putNextFreeBlock(uint8_t* firstFour, uint32_t block) const override {
        putBig32(firstFour, block);
    }

    uint32_t textHeaderSize() const override { return kTextHeader; }
    void putTextHeader(uint8_t* out, uint64_t n, MemoBlockType type) const override {
        putBig32(out, uint32_t(type));
        putBig32(out + 4, uint32_t(n));
    }
    std::string_view terminator() const override { return {}; }
    uint32_t terminatorNeeded() const override { return 0; }
    size_t unstorableByte(std::string_view) const override { return std::string_view::npos; }

    TextStart textStart(const uint8_t* block, size_t got) const override {
        if (!memoBlockLooksLikeText(kind(), block, got)) {
            return {false, 0, false, 0, MemoBlockType::kText};
        }
        return {true, kTextHeader, true, getBig32(block + 4), MemoBlockType(getBig32(block))};
    }
    // Never asked: every block states its length.
    size_t textBytesIn(const uint8_t*, size_t n) const override { return n; }

    uint64_t blockAfterText(uint64_t block, uint64_t n) const override {
        return block + (kTextHeader + n + blockSize_ - 1) / blockSize_;
    }
    uint64_t blockPastEnd(uint64_t size, std::string_view) const override {
        const uint64_t past = (size + blockSize_ - 1) / blockSize_;
        return past > emptyNextFree() ? past : emptyNextFree();
    }

  private:
    uint32_t blockSize_;
};

}  // namespace

const MemoLayout* fptMemoLayout(uint32_t blockSize) {
    if (blockSize == 0 || blockSize > 0xFFFF) return nullptr;
    // One layout object a block size, made when first asked for and kept: callers hold the
    // pointer as long as a memo file is open.
    static std::mutex guard;
    static std::map<uint32_t, std::unique_ptr<FptLayout>> layouts;
    const std::lock_guard<std::mutex> hold(guard);
    std::unique_ptr<FptLayout>& layout = layouts[blockSize];
    if (!layout) layout = std::make_unique<FptLayout>(blockSize);
    return layout.get();
}

}  // namespace dbf::format
