// The layout of a host string: a reference count, the byte length and the bytes with a
// terminating NUL, in one block. Small strings come from per-size free lists.
#ifndef ZEPHDBF_HOST_SERVICES_HOST_STRING_H
#define ZEPHDBF_HOST_SERVICES_HOST_STRING_H

#include <cstdint>

#include "driver/dbf.h"

struct HostString {
    uint32_t uiRefs;
    uint32_t uiLen;
    uint32_t uiClass;  // the free list it returns to, or kNoClass for a block of its own
    uint32_t uiPad;
    char szText[1];
};

namespace zrt {

// True for the value types whose value word holds a HostString*.
inline bool isStringType(uint32_t uiType) {
    return uiType == DBF_T_STRING || uiType == DBF_T_STRING17 || uiType == DBF_T_MEMO;
}

}  // namespace zrt

#endif
