// Registration with the host: the kept parent method tables and the count of registrations.
#include <cstring>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "driver/method_table.h"
#include "driver/methods.h"

namespace dbf {

DBFMETHOD* lpParentMethods[DBF_MAX_DRIVERS];
uint32_t uiInitCount;

namespace {

constexpr uint32_t kInterfaceVersion = DBF_INTERFACE_VERSION;
const char kSystemName[] = "DBF";
const char kDriverFileName[] = "ZEPHDBF.RDD";

// The refusal record the host receives; the driver does not report it itself.
int32_t refuse(DBFERROR* lpError, uint32_t subCode, uint32_t genCode) {
    if (lpError != nullptr) {
        lpError->lpszSystem = kSystemName;
        lpError->uiSubCode = subCode;
        lpError->uiGenCode = genCode;
        lpError->uiFlags5 = 1;
        lpError->lpszFile = kDriverFileName;
    }
    return -1;
}

}  // namespace

}  // namespace dbf

using namespace dbf;

extern "C" int32_t _dbfInit(uint32_t uiVersion, DBFMETHOD* lpTable, uint32_t /*uiReserved*/,
                            uint32_t uiDriverIndex, DBFERROR* lpError) {
    if (uiVersion < kInterfaceVersion) return refuse(lpError, DBF_SUB_INTERFACE, DBF_GEN_OPEN);
    // A driver index outside the kept tables, or no table to keep, cannot be registered.
    if (uiDriverIndex >= DBF_MAX_DRIVERS || lpTable == nullptr)
        return refuse(lpError, DBF_SUB_INTERFACE, DBF_GEN_OPEN);

    DBFMETHOD* kept = lpParentMethods[uiDriverIndex];
    if (kept == nullptr) {
        kept = static_cast<DBFMETHOD*>(zrtAlloc(sizeof(DBFMETHOD) * DBF_METHOD_COUNT));
        if (kept == nullptr) return refuse(lpError, 21, 1033);
    }
    std::memcpy(kept, lpTable, sizeof(DBFMETHOD) * DBF_METHOD_COUNT);
    lpParentMethods[uiDriverIndex] = kept;
    ++uiInitCount;

    zrtMergeMethods(lpTable, lpTable, dbfMethodTable, DBF_METHOD_COUNT);
    return 0;
}

extern "C" int32_t RDDINIT(uint32_t uiVersion, DBFMETHOD* lpTable, uint32_t uiReserved,
                           uint32_t uiDriverIndex, DBFERROR* lpError)
    __attribute__((alias("_dbfInit")));

extern "C" int32_t _dbfExit(uint32_t* lpfLast) {
    if (uiInitCount > 0) --uiInitCount;
    if (uiInitCount != 0) {
        if (lpfLast != nullptr) *lpfLast = 0;
        return 0;
    }
    if (lpfLast != nullptr) *lpfLast = 1;
    zrtNotifyShutdown(2);
    for (DBFMETHOD*& kept : lpParentMethods) {
        zrtFree(kept);
        kept = nullptr;
    }
    return 0;
}
