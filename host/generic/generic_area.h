// What the generic work-area layer keeps per work area (in AREA.lpHost) and the routines its
// method groups share: calls through an area's own method table and error reports.
#ifndef ZEPHDBF_HOST_GENERIC_GENERIC_AREA_H
#define ZEPHDBF_HOST_GENERIC_GENERIC_AREA_H

#include <cstdint>
#include <string>
#include <vector>

#include "driver/dbf.h"
#include "host/runtime.h"

namespace zrt::generic {

// The last error of one work area (or of the process), with its own copies of the texts that
// the reporter's record only lent.
struct KeptError {
    DBFERROR record{};
    std::string system;
    std::string file;
    std::string text;  // the readable form, built when asked for
};

struct GenericArea {
    KeptError error;
    ZRTERRORHANDLER handler = nullptr;
    void* handlerCargo = nullptr;

    // The filter: a condition (set when AREA.fFilter is set) and its text.
    DBFCONDITION filter{};
    HostString* filterText = nullptr;

    // Relations in which this area is the child; they live in the parents' child lists.
    std::vector<DBFRELINFO*> parentRelations;
};

// The layer's state of an area; null for an area that has not been through New.
inline GenericArea* state(AREA* lpa) {
    return lpa == nullptr ? nullptr : static_cast<GenericArea*>(lpa->lpHost);
}

// Calls slot `slot` of the area's own method table with the slot's signature F, so that the
// driver's method (or a derived driver's) is reached.
template <class F, class... Args>
inline int32_t callSlot(AREA* lpa, uint32_t slot, Args... args) {
    return reinterpret_cast<F>(reinterpret_cast<WORKAREA*>(lpa)->lpMethods[slot])(lpa, args...);
}

// Reports an error of the generic layer through the area's error method (slot 76). Returns
// the answer, or -1 when the answer is 0: the failing method did not do its work.
int32_t reportFailure(AREA* lpa, uint32_t subCode, uint32_t genCode, uint32_t detail,
                      const char* operation);

// The readable one-line text of an error record (empty for an empty record).
std::string describeError(const DBFERROR& error);

// Frees the area's field list (releasing the names) and sets the extent and count to 0.
void freeFieldList(AREA* lpa);

// Forgets the area's kept error (at release).
void releaseKeptError(GenericArea* s);

// Ends every relation in which the area is the parent or the child.
void endAllRelations(AREA* lpa);

// Drops the area's filter (condition and text) and clears AREA.fFilter.
void clearFilter(AREA* lpa);

// Evaluates a condition value (type 9 callable, or a type 8 constant) on the area into
// *lpfResult; 0, the callable's failure, or the report of a value that is no condition.
int32_t evaluateCondition(AREA* lpa, const DBFVALUE* lpCondition, bool* lpfResult);

// True when two host type codes hold values of the same kind (texts, numbers, dates...).
bool sameValueKind(uint32_t typeA, uint32_t typeB);

}  // namespace zrt::generic

#endif
