#include "maintenance/exclusive_use.h"

namespace dbf {

int32_t refuseSharedUse(DBFAREA* a) {
    dbfError.uiSubCode = 1123;
    dbfError.uiGenCode = 37;
    return dbfReport(a);
}

}  // namespace dbf
