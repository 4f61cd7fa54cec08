// The work area's own account of its record locks: one contiguous array of record numbers in
// the order the locks were taken, exactly as long as the count (the host reads it directly).
#include "locking/lock_list.h"

#include "driver/host_services.h"

namespace dbf {

bool lockListFind(const DBFAREA* a, uint32_t recNo) {
    if (a->lpulLockList == nullptr) return false;
    for (uint32_t i = 0; i < a->uiLockCount; ++i) {
        if (a->lpulLockList[i] == recNo) return true;
    }
    return false;
}

bool lockListAdd(DBFAREA* a, uint32_t recNo) {
    const uint32_t count = a->lpulLockList ? a->uiLockCount : 0;
    auto* grown = static_cast<uint32_t*>(zrtAlloc((size_t(count) + 1) * sizeof(uint32_t)));
    if (grown == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) grown[i] = a->lpulLockList[i];
    zrtFree(a->lpulLockList);
    grown[count] = recNo;
    a->lpulLockList = grown;
    a->uiLockCount = count + 1;
    return true;
}

void lockListRemove(DBFAREA* a, uint32_t recNo) {
    if (a->lpulLockList == nullptr) return;
    const uint32_t count = a->uiLockCount;
    uint32_t at = 0;
    while (at < count && a->lpulLockList[at] != recNo) ++at;
    if (at == count) return;
    if (count == 1) {
        // Null and empty mean the same; no block is left behind for close to forget.
        zrtFree(a->lpulLockList);
        a->lpulLockList = nullptr;
        a->uiLockCount = 0;
        return;
    }

    auto* shrunk = static_cast<uint32_t*>(zrtAlloc(size_t(count - 1) * sizeof(uint32_t)));
    if (shrunk == nullptr) {
        // Keep the old array with the entry taken out: the list stays consistent.
        for (uint32_t i = at + 1; i < count; ++i) a->lpulLockList[i - 1] = a->lpulLockList[i];
    } else {
        uint32_t j = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (i != at) shrunk[j++] = a->lpulLockList[i];
        }
        zrtFree(a->lpulLockList);
        a->lpulLockList = shrunk;
    }
    a->uiLockCount = count - 1;
}

bool lockListKeep(DBFAREA* a, uint32_t recNo) {
    if (lockListAdd(a, recNo)) return true;
    NetRunl(&a->lockDesc, recNo);
    return false;
}

void lockListReleaseAll(DBFAREA* a) {
    if (a->lpulLockList != nullptr) {
        for (uint32_t i = 0; i < a->uiLockCount; ++i) NetRunl(&a->lockDesc, a->lpulLockList[i]);
        zrtFree(a->lpulLockList);
    }
    a->lpulLockList = nullptr;
    a->uiLockCount = 0;
}

}  // namespace dbf
