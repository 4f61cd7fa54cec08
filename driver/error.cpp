// The driver's one error record and the way a failing method reports it.
#include <cstring>

#include "driver/internal.h"

namespace dbf {

DBFERROR dbfError;
const char* lpszLastFullName;
LastReport dbfLastReport;

int32_t dbfReport(DBFAREA* a) {
    DBFERROR copy = dbfError;
    copy.uiSeverity = 2;
    if (copy.lpszSystem == nullptr) copy.lpszSystem = "DBF";
    std::memset(&dbfError, 0, sizeof dbfError);
    dbfLastReport.made = true;
    dbfLastReport.file = copy.lpszFile != nullptr ? copy.lpszFile : "";
    dbfLastReport.osCode = copy.uiOsCode;
    return callSlot<DBFM_ERROR>(a, SLOT_ERROR, &copy, 0u);
}

}  // namespace dbf
