#include "stores/memo_free_chain.h"

#include "driver/host_services.h"

namespace dbf {

namespace {

using format::FreeRun;
using format::kFreeRunSize;

// A chain longer than this is followed no further: the cost of one write stays bounded, and
// texts that find no run in it are appended.
constexpr uint32_t kMostSteps = 4096;

}  // namespace

bool FreeChain::runAt(uint32_t block, uint32_t minBlock, FreeRun* run) const {
    if (block < minBlock || block == 0 || block >= endBlock_) return false;
    uint8_t bytes[kFreeRunSize];
    const uint32_t got =
        zrtFileReadAt(h_, uint64_t(block) * layout_.blockSize(), bytes, sizeof bytes);
    return format::readFreeRun(bytes, got, run) && uint64_t(block) + run->blocks <= endBlock_;
}

bool FreeChain::any() const {
    FreeRun run{};
    return runAt(head_, 1, &run);
}

bool FreeChain::writeRun(uint32_t block, FreeRun run) {
    uint8_t bytes[kFreeRunSize];
    format::putFreeRun(bytes, run);
    return zrtFileWriteAt(h_, uint64_t(block) * layout_.blockSize(), bytes, sizeof bytes) ==
           sizeof bytes;
}

bool FreeChain::writeLink(uint32_t owner, FreeRun ownerRun, uint32_t to, uint32_t* newHead) {
    *newHead = owner == 0 ? to : head_;
    return owner == 0 || writeRun(owner, FreeRun{to, ownerRun.blocks});
}

bool FreeChain::find(uint64_t blocks, uint32_t* block) {
    uint32_t owner = 0, minBlock = 1, at = head_;
    FreeRun ownerRun{}, run{};
    for (uint32_t step = 0; step < kMostSteps && runAt(at, minBlock, &run); ++step) {
        if (run.blocks >= blocks) {
            // A chain that names a block where a text starts is wrong from there on.
            for (uint64_t i = 0; i < blocks; ++i) {
                uint8_t start[kFreeRunSize];
                const uint32_t got = zrtFileReadAt(h_, (uint64_t(at) + i) * layout_.blockSize(),
                                                   start, sizeof start);
                if (format::memoBlockLooksLikeText(layout_.kind(), start, got)) return false;
            }
            relinkTo_ = run.next;
            if (run.blocks > blocks) {
                relinkTo_ = uint32_t(at + blocks);
                if (!writeRun(relinkTo_, FreeRun{run.next, uint32_t(run.blocks - blocks)})) {
                    return false;
                }
            }
            linkOwner_ = owner;
            ownerRun_ = ownerRun;
            *block = at;
            return true;
        }
        owner = at;
        ownerRun = run;
        minBlock = at + run.blocks;
        at = run.next;
    }
    return false;
}

bool FreeChain::unlink(uint32_t* newHead) {
    return writeLink(linkOwner_, ownerRun_, relinkTo_, newHead);
}

bool FreeChain::give(uint32_t block, uint64_t blocks, uint32_t* newHead) {
    *newHead = head_;
    if (block == 0 || blocks == 0 || uint64_t(block) + blocks > endBlock_) return true;
    uint32_t owner = 0, minBlock = 1, at = head_;
    FreeRun ownerRun{}, run{};
    for (uint32_t step = 0; step < kMostSteps && at < block && runAt(at, minBlock, &run); ++step) {
        owner = at;
        ownerRun = run;
        minBlock = at + run.blocks;
        at = run.next;
    }
    const uint64_t past = uint64_t(block) + blocks;
    // A run of the chain over these blocks, or one of them before them that reaches into them,
    // says the chain is wrong: the blocks are rather lost than handed out twice.
    if (owner != 0 && uint64_t(owner) + ownerRun.blocks > block) return true;
    if (at < past && runAt(at, minBlock, &run)) return true;
    // What follows: the next run (merged when it starts right after these blocks), or the end
    // of the chain; a link that named neither is replaced by one to the end of the file.
    FreeRun mine{at, uint32_t(blocks)};
    if (at < past) mine.next = uint32_t(endBlock_);
    if (at == past && runAt(at, minBlock, &run))
        mine = FreeRun{run.next, uint32_t(blocks + run.blocks)};
    if (owner != 0 && uint64_t(owner) + ownerRun.blocks == block) {
        return writeRun(owner, FreeRun{mine.next, ownerRun.blocks + mine.blocks});
    }
    return writeRun(block, mine) && writeLink(owner, ownerRun, block, newHead);
}

bool FreeChain::linkEndTo(uint32_t block) {
    uint32_t last = 0, minBlock = 1, at = head_;
    FreeRun lastRun{}, run{};
    for (uint32_t step = 0; step < kMostSteps && runAt(at, minBlock, &run); ++step) {
        last = at;
        lastRun = run;
        minBlock = at + run.blocks;
        at = run.next;
    }
    if (last == 0 || lastRun.next == block) return true;
    return writeRun(last, FreeRun{block, lastRun.blocks});
}

}  // namespace dbf
