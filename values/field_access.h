// What the value methods share: the record made current before a field is read or written,
// and the place of a field in the record buffer.
#ifndef ZEPHDBF_VALUES_FIELD_ACCESS_H
#define ZEPHDBF_VALUES_FIELD_ACCESS_H

#include "driver/internal.h"

namespace dbf {

// Forces a pending relation (its result does not stop the call) and loads a stale buffer;
// false when the load failed (it has reported), also when its error method let it go on.
inline bool recordReady(DBFAREA* a) {
    if (a->lpdbriPending) callSlot<DBFM_AREA>(a, SLOT_FORCEREL);
    if (a->fValidBuffer) return true;
    return loadRecord(a) == 0 && a->fValidBuffer;
}

inline bool fieldExists(DBFAREA* a, uint32_t index) {
    return index < baseArea(a)->uiFieldCount && a->lpulFieldOffset && a->lpRecordBuf;
}

inline const DBFFIELD& fieldItem(DBFAREA* a, uint32_t index) {
    return baseArea(a)->lpFields[index];
}

inline uint8_t* fieldBytes(DBFAREA* a, uint32_t index) {
    return a->lpRecordBuf + a->lpulFieldOffset[index];
}

}  // namespace dbf

#endif
