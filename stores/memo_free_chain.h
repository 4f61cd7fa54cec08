// The chain of freed blocks in a level-4 memo file: a text that is replaced elsewhere or
// cleared gives its blocks to the chain, and a new text that fits a run of them is written
// there instead of at the end of the file.
//
// The chain starts at the header's next free block and runs through the first block of each
// run in ascending order; its last run links to the end of the file. What other software wrote
// is only trusted as far as it holds up: a link that goes backwards, past the end of the file,
// or to a block that starts a text ends the chain there, so no text is ever written over.
#ifndef ZEPHDBF_STORES_MEMO_FREE_CHAIN_H
#define ZEPHDBF_STORES_MEMO_FREE_CHAIN_H

#include <cstdint>

#include "table/format/memo_layout.h"

namespace dbf {

// A view of the chain of memo file h, whose header names `head` and whose size is `size`.
class FreeChain {
  public:
    FreeChain(const format::MemoLayout& layout, int32_t h, uint64_t size, uint32_t head)
        : layout_(layout), h_(h), endBlock_(layout.blockPastEnd(size, {})), head_(head) {}

    // Whether the header names a run of free blocks (rather than the end of the file).
    bool any() const;

    // A run of `blocks` free blocks is taken for a text in two steps: find() gives its first
    // block (false when none fits) and marks what is left of the run as free; after the text is
    // written there, unlink() takes it out of the chain. *newHead is the header's next free
    // block afterwards. False when a write fails.
    bool find(uint64_t blocks, uint32_t* block);
    bool unlink(uint32_t* newHead);

    // Gives the `blocks` blocks from `block` on to the chain (the run's first bytes become the
    // link); *newHead as above. False when a write fails.
    bool give(uint32_t block, uint64_t blocks, uint32_t* newHead);

    // The end of the file moved to `block` after an append: the last run links there.
    bool linkEndTo(uint32_t block);

  private:
    // The run at `block`, when the chain may go there: at minBlock or later (the chain goes
    // forwards) and inside the file.
    bool runAt(uint32_t block, uint32_t minBlock, format::FreeRun* run) const;
    // Makes the link of `owner` (0: the header) name `to`.
    bool writeLink(uint32_t owner, format::FreeRun ownerRun, uint32_t to, uint32_t* newHead);
    bool writeRun(uint32_t block, format::FreeRun run);

    const format::MemoLayout& layout_;
    int32_t h_;
    uint64_t endBlock_;
    uint32_t head_;
    // What find() chose: the run's owner of the link to it (0: the header), the run and the
    // block the link must name once the text is there.
    uint32_t linkOwner_ = 0;
    uint32_t relinkTo_ = 0;
    format::FreeRun ownerRun_{};
};

}  // namespace dbf

#endif
