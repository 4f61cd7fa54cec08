#include "maintenance/exclusive_use.h"

#include "driver/error_codes.h"

namespace dbf {

int32_t refuseSharedOrReadOnly(DBFAREA* a) {
    int32_t answer = 0;
    if (a->fShared) {
        dbfError.uiSubCode = DBF_SUB_EXCLUSIVE;
        dbfError.uiGenCode = DBF_GEN_SHARED;
        answer = dbfReport(a);
    } else if (a->fReadOnly) {
        // A read-only table would seem packed or emptied while its file stays as it was.
        answer = refuseReadOnly(a);
    } else {
        return 0;
    }
    return answer != 0 ? answer : -1;
}

}  // namespace dbf
