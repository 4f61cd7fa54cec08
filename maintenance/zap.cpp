// Zap: all records go. The table file is cut to its header at the next flush or close; the
// memo file is emptied at once. The object store keeps its objects and its count.
#include "driver/internal.h"
#include "driver/methods.h"
#include "maintenance/exclusive_use.h"

namespace dbf {
namespace {

constexpr uint32_t kMemoHeaderSize = 512;

// One empty header block whose next free block is 1; the rest of the header stays.
void emptyMemoFile(DBFAREA* a) {
    const uint8_t nextFree[4] = {1, 0, 0, 0};
    zrtFileSeek(a->hMemoFile, 0, 0);
    zrtFileWrite(a->hMemoFile, nextFree, sizeof nextFree);
    const uint64_t end = zrtFileSeek(a->hMemoFile, kMemoHeaderSize, 0);
    zrtFileSetSize(a->hMemoFile, end);
}

}  // namespace
}  // namespace dbf

using namespace dbf;

extern "C" int32_t _dbfZap(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    if (int32_t refused = refuseSharedOrReadOnly(a)) return refused;
    const int32_t cold = callSlot<DBFM_AREA>(a, SLOT_GOCOLD);
    if (cold != 0) return cold;
    a->fUpdateHeader = 1;
    a->ulRecCount = 0;
    // Moving after the count is gone puts the cursor on the phantom record of an empty table,
    // number 1, as every other way to an empty table does.
    const int32_t moved = _dbfGoto(lpa, 0);
    if (a->fMemo) emptyMemoFile(a);
    return moved;
}
