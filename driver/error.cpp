// The driver's one error record and the way a failing method reports it.
#include <cstring>

#include "driver/error_codes.h"
#include "driver/internal.h"

namespace dbf {

// A failing method fills the shared dbfError and calls dbfReport, which passes a copy to the
// area's error method and notes the file and system code in dbfLastReport.
DBFERROR dbfError;
const char* lpszLastFullName;
LastReport dbfLastReport;

int32_t dbfReport(DBFAREA* a) {
    DBFERROR copy = dbfError;
    copy.uiSeverity = 2;
    if (copy.lpszSystem == nullptr) copy.lpszSystem = "DBF";
    // Cleared before the error method runs, so a failure reported during that call starts from an
    // empty record.
    std::memset(&dbfError, 0, sizeof dbfError);
    dbfLastReport.made = true;
    dbfLastReport.file = copy.lpszFile != nullptr ? copy.lpszFile : "";
    dbfLastReport.osCode = copy.uiOsCode;
    return callSlot<DBFM_ERROR>(a, SLOT_ERROR, &copy, 0u);
}

int32_t refuseReadOnly(DBFAREA* a) {
    dbfError.uiSubCode = DBF_SUB_READ_ONLY;
    dbfError.uiGenCode = DBF_GEN_READ_ONLY;
    if (a->lpFileName != nullptr) dbfError.lpszFile = zrtStrText(a->lpFileName);
    // The caller gets the error method's own result.
    return dbfReport(a);
}

}  // namespace dbf
