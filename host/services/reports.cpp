// Reports: broken internal assumptions and table facts (counted, so tests can see them, and
// handed to the program's handler, never printed), the progress of long work, the shut-down
// notification of a driver, and the host's message texts.
#include <string>

#include "driver/host_services.h"
#include "host/runtime.h"

namespace {

uint32_t assertCount = 0;
// Backs the pointer zrtLastAssert hands out, which the next zrtAssert may invalidate.
std::string lastAssert;
uint32_t shutdownCount = 0;
ZRTASSERTHANDLER assertHandler = nullptr;
void* assertCargo = nullptr;
ZRTPROGRESSHANDLER progressHandler = nullptr;
void* progressCargo = nullptr;

}  // namespace

extern "C" {

// Records the report first and calls the handler second, so a handler that asks for zrtAssertCount
// or zrtLastAssert sees the current one. Nothing here stops the program: once the handler returns,
// so does this call.
void zrtAssert(const char* lpszExpr, const char* lpszMessage, const char* lpszFile,
               uint32_t uiLine) {
    ++assertCount;
    lastAssert = std::string(lpszFile != nullptr ? lpszFile : "?") + ":" + std::to_string(uiLine) +
                 ": " + (lpszExpr != nullptr ? lpszExpr : "");
    if (lpszMessage != nullptr && *lpszMessage != '\0')
        lastAssert += std::string(" (") + lpszMessage + ")";
    if (assertHandler != nullptr) {
        assertHandler(lpszExpr != nullptr ? lpszExpr : "",
                      lpszMessage != nullptr ? lpszMessage : "",
                      lpszFile != nullptr ? lpszFile : "", uiLine, assertCargo);
    }
}

void zrtProgress(const char* lpszWork, uint64_t ulDone, uint64_t ulTotal) {
    if (progressHandler != nullptr)
        progressHandler(lpszWork != nullptr ? lpszWork : "", ulDone, ulTotal, progressCargo);
}

// The handler and its cargo are replaced as a pair; a null handler turns progress reports off.
void zrtSetProgressHandler(ZRTPROGRESSHANDLER lpfnHandler, void* lpCargo) {
    progressHandler = lpfnHandler;
    progressCargo = lpCargo;
}

// Hands back the old handler and, if asked, its cargo, so that a caller can install its own for a
// while and then restore both.
ZRTASSERTHANDLER zrtSetAssertHandler(ZRTASSERTHANDLER lpfnHandler, void* lpCargo,
                                     void** lplpPreviousCargo) {
    ZRTASSERTHANDLER previous = assertHandler;
    if (lplpPreviousCargo != nullptr) *lplpPreviousCargo = assertCargo;
    assertHandler = lpfnHandler;
    assertCargo = lpCargo;
    return previous;
}

uint32_t zrtAssertCount(void) {
    return assertCount;
}

const char* zrtLastAssert(void) {
    return lastAssert.c_str();
}

void zrtNotifyShutdown(uint32_t /*uiArg*/) {
    ++shutdownCount;
}

uint32_t zrtShutdownCount(void) {
    return shutdownCount;
}

// An unknown number gives an empty text, not null, so the result can be used as a string without a
// check.
const char* zrtMessageText(uint32_t uiNumber) {
    switch (uiNumber) {
        case 437:
            return "Object";
        case 439:
            return "Objects";
        default:
            return "";
    }
}

}  // extern "C"
