// The generic share of a work area's life: new and release make and free the layer's state,
// open and close start and end the use of a table (close leaves the area ready to be opened
// again: no fields, no relations, no filter).
#include <new>

#include "host/generic/generic_area.h"
#include "host/generic/generic_methods.h"

namespace zrt::generic {

int32_t newArea(AREA* lpa) {
    if (lpa->lpHost != nullptr) return 0;
    auto* s = new (std::nothrow) GenericArea;
    if (s == nullptr) return reportFailure(lpa, ZRT_SUB_MEMORY, ZRT_GEN_MEMORY, 0, "new");
    lpa->lpHost = s;
    return 0;
}

int32_t release(AREA* lpa) {
    GenericArea* s = state(lpa);
    if (s != nullptr) endAllRelations(lpa);
    clearFilter(lpa);
    freeFieldList(lpa);
    zrtValueClear(&lpa->valResult);
    if (s != nullptr) {
        releaseKeptError(s);
        delete s;
        lpa->lpHost = nullptr;
    }
    return 0;
}

int32_t open(AREA* lpa, DBFOPENINFO* /*lpInfo*/) {
    if (state(lpa) == nullptr) return newArea(lpa);
    return 0;
}

int32_t close(AREA* lpa) {
    if (state(lpa) != nullptr) endAllRelations(lpa);
    clearFilter(lpa);
    freeFieldList(lpa);
    zrtValueClear(&lpa->valResult);
    lpa->fFound = 0;
    return 0;
}

int32_t structSize(AREA* /*lpa*/, uint32_t* lpuiSize) {
    if (lpuiSize == nullptr) return -1;
    *lpuiSize = uint32_t(sizeof(WORKAREA));
    return 0;
}

// A generic area buffers nothing: there is nothing to write.
int32_t flush(AREA* /*lpa*/) {
    return 0;
}
int32_t goCold(AREA* /*lpa*/) {
    return 0;
}

// The generic layer is no registered driver: ending its use is always the last.
int32_t exitDriver(uint32_t* lpfLast) {
    if (lpfLast != nullptr) *lpfLast = 1;
    return 0;
}

}  // namespace zrt::generic
