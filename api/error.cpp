/*
 * Builds the exceptions callers see, from a plain message or from the error an area last recorded.
 * An exception from a callback is parked in one variable shared by all tables until
 * rethrowCallbackError raises it.
 */
#include <cstring>
#include <utility>

#include "api/table_state.h"
#include "host/runtime.h"

namespace zephdbf {

Error::Error(const std::string& message, uint32_t subCode, uint32_t genCode, uint32_t osCode,
             std::string file, std::string operation)
    : std::runtime_error(message),
      subCode_(subCode),
      genCode_(genCode),
      osCode_(osCode),
      file_(std::move(file)),
      operation_(std::move(operation)) {}

namespace {

std::exception_ptr pendingCallbackError;

}  // namespace

void keepCallbackError(std::exception_ptr error) {
    // The first error wins; later ones are dropped while it waits.
    if (!pendingCallbackError) pendingCallbackError = std::move(error);
}

void rethrowCallbackError() {
    if (!pendingCallbackError) return;
    // Emptied before the throw, so the same error is not raised twice.
    std::exception_ptr error = std::exchange(pendingCallbackError, nullptr);
    std::rethrow_exception(error);
}

void throwAreaError(AREA* area, const std::string& what) {
    const DBFERROR* e = area != nullptr ? zrtLastError(area) : nullptr;
    if (e == nullptr || e->uiSubCode == 0) throw Error(what);
    std::string file = e->lpszFile != nullptr ? e->lpszFile : "";
    std::string operation =
        e->lpOperation != nullptr ? zrtStrText(e->lpOperation) : std::string(what);
    // Built before the area's error is cleared, since its text and codes are read from there.
    Error error(zrtLastErrorText(area), e->uiSubCode, e->uiGenCode, e->uiOsCode, file, operation);
    zrtClearError(area);
    throw error;
}

}  // namespace zephdbf
