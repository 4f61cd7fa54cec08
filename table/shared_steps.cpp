/*
 * Picks the extension an open falls back on and passes failures, with a text attached, to the
 * error method; the memory report sets its codes before it hands over to the text report.
 */
#include "table/shared_steps.h"

#include <cstring>

#include "driver/error_codes.h"

namespace dbf {

const char* defaultExtension(const DBFOPENINFO* request, char* buffer) {
    if (request->szDefExt[0] == 0) return ".DBF";
    std::memcpy(buffer, request->szDefExt, sizeof request->szDefExt);
    // A request extension that fills its whole array has no terminator, so the last byte is given
    // up.
    buffer[sizeof request->szDefExt - 1] = 0;
    return buffer;
}

int32_t reportWithText(DBFAREA* a, const char* text) {
    HostString* s = zrtStrFromText(text);
    dbfError.lpOperation = s;
    int32_t answer = dbfReport(a);
    zrtStrRelease(s);
    return answer;
}

int32_t reportMemoryFailure(DBFAREA* a, const char* operation) {
    dbfError.uiSubCode = DBF_SUB_NO_MEMORY;
    dbfError.uiGenCode = DBF_GEN_NO_MEMORY;
    int32_t answer = reportWithText(a, operation);
    return answer != 0 ? answer : -1;
}

}  // namespace dbf
