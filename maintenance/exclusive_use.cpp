#include "maintenance/exclusive_use.h"

namespace dbf {

int32_t refuseSharedOrReadOnly(DBFAREA* a) {
    if (a->fShared) {
        dbfError.uiSubCode = 1123;
        dbfError.uiGenCode = 37;
    } else if (a->fReadOnly) {
        // A read-only table would seem packed or emptied while its file stays as it was.
        dbfError.uiSubCode = 1125;
        dbfError.uiGenCode = 39;
    } else {
        return 0;
    }
    int32_t answer = dbfReport(a);
    return answer != 0 ? answer : -1;
}

}  // namespace dbf
