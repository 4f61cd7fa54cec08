// Making, sizing, naming and giving back a work area.
#include <cstring>

#include "driver/internal.h"
#include "driver/methods.h"

using namespace dbf;

extern "C" int32_t _dbfNew(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    if (callParent<DBFM_AREA>(a, SLOT_NEW) != 0) return -1;
    // The deletion flag: the running record length that each added field extends.
    a->uiRecordLen = 1;
    return 0;
}

extern "C" int32_t _dbfRelease(AREA* lpa) {
    DBFAREA* a = dbfArea(lpa);
    // Fields defined for a table that was never made or opened leave their offsets behind.
    zrtFree(a->lpulFieldOffset);
    a->lpulFieldOffset = nullptr;
    zrtFree(a->lpulNullBits);
    a->lpulNullBits = nullptr;
    forgetAutoIncrements(a);
    int32_t result = callParent<DBFM_AREA>(a, SLOT_RELEASE);
    uint32_t index = lpa->uiDriverIndex;
    if (index != 0 && index < DBF_MAX_DRIVERS) {
        zrtFree(lpParentMethods[index]);
        lpParentMethods[index] = nullptr;
    }
    return result;
}

extern "C" int32_t _dbfStructSize(AREA* /*lpa*/, uint32_t* lpuiSize) {
    *lpuiSize = sizeof(DBFAREA);
    return 0;
}

extern "C" int32_t _dbfSysName(AREA* /*lpa*/, char* lpBuffer) {
    std::memcpy(lpBuffer, "DBF", 4);
    return 0;
}
