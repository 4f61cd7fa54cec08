// Zap: all records go. The table file is cut to its header at the next flush or close; the
// memo file is emptied at once. The object store keeps its objects and its count.
#include "driver/internal.h"
#include "driver/methods.h"
#include "maintenance/exclusive_use.h"

using namespace dbf;

extern "C" int32_t _dbfZap(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    if (int32_t refused = refuseSharedOrReadOnly(a)) return refused;
    const int32_t cold = callSlot<DBFM_AREA>(a, SLOT_GOCOLD);
    if (cold != 0) return cold;
    if (a->fMemo) {
        if (const int32_t refused = memoEmpty(a)) return refused;
    }
    a->fUpdateHeader = 1;
    a->ulRecCount = 0;
    // Moving after the count is gone puts the cursor on the phantom record of an empty table,
    // number 1, as every other way to an empty table does.
    return _dbfGoto(lpa, 0);
}
