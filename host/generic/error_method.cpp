// The error method (slot 76): it keeps the last error of the work area and of the process and
// asks the handler the program set; without one the answer is 1 (failure).
#include "host/generic/generic_area.h"
#include "host/generic/generic_methods.h"

namespace zrt::generic {
namespace {

// Stands in for an area's own kept error when the entry points below get a null area.
KeptError processError;
ZRTERRORHANDLER processHandler = nullptr;
void* processCargo = nullptr;
const DBFERROR emptyRecord{};

// The release must come before the reset, which overwrites the pointer to the operation name that
// keep() took a hold on.
void forget(KeptError& kept) {
    zrtStrRelease(kept.record.lpOperation);
    kept = KeptError{};
}

// Copies the record into the kept error: the texts it lends become the kept error's own.
void keep(KeptError& kept, const DBFERROR& error) {
    const DBFERROR copy = error;  // the report may be the kept record itself
    // Hold before forget(): when the report is the kept record, forget() releases the same name.
    // The two texts are copied out first for the same reason.
    zrtStrHold(copy.lpOperation);
    std::string system = copy.lpszSystem != nullptr ? copy.lpszSystem : "";
    std::string file = copy.lpszFile != nullptr ? copy.lpszFile : "";
    forget(kept);
    kept.record = copy;
    kept.system = std::move(system);
    kept.file = std::move(file);
    // Aims the record at the kept strings after the move. A null text stays null, so it remains
    // distinct from an empty one.
    kept.record.lpszSystem = copy.lpszSystem != nullptr ? kept.system.c_str() : nullptr;
    kept.record.lpszFile = copy.lpszFile != nullptr ? kept.file.c_str() : nullptr;
}

// Severity, detail and texts do not count: a report with all three codes 0 is treated as empty.
bool carriesCode(const DBFERROR& error) {
    return error.uiSubCode != 0 || error.uiGenCode != 0 || error.uiOsCode != 0;
}

KeptError* keptOf(AREA* lpa) {
    if (lpa == nullptr) return &processError;
    GenericArea* s = state(lpa);
    return s != nullptr ? &s->error : nullptr;
}

}  // namespace

// An empty report never displaces a kept error that has a code. With 1101/21 kept in both places,
// a 0/0/0 report changes neither and the handler is shown the caller's record.
int32_t errorMethod(AREA* lpa, DBFERROR* lpError, uint32_t /*uiFlags*/) {
    if (lpError == nullptr) return 1;
    GenericArea* s = state(lpa);
    const DBFERROR* shown = lpError;
    if (carriesCode(*lpError) || !carriesCode(processError.record)) {
        keep(processError, *lpError);
        shown = &processError.record;
    }
    if (s != nullptr && (carriesCode(*lpError) || !carriesCode(s->error.record))) {
        keep(s->error, *lpError);
        shown = &s->error.record;
    }
    // The area's handler wins; the process handler is asked only when the area has none.
    if (s != nullptr && s->handler != nullptr) return s->handler(lpa, shown, s->handlerCargo);
    if (processHandler != nullptr) return processHandler(lpa, shown, processCargo);
    return 1;
}

void releaseKeptError(GenericArea* s) {
    forget(s->error);
}

// Keeping takes its own hold on the operation name, so the reference made here is released at the
// end. Without an area no handler is asked and the answer is 1.
int32_t reportFailure(AREA* lpa, uint32_t subCode, uint32_t genCode, uint32_t detail,
                      const char* operation) {
    DBFERROR error{};
    error.lpszSystem = "ZEPHRT";
    error.uiSubCode = subCode;
    error.uiGenCode = genCode;
    error.uiSeverity = 2;
    error.uiDetail = detail;
    error.lpOperation = zrtStrFromText(operation);
    int32_t answer = 1;
    if (lpa != nullptr) {
        answer = callSlot<DBFM_ERROR>(lpa, SLOT_ERROR, &error, 0u);
    } else {
        keep(processError, error);
    }
    zrtStrRelease(error.lpOperation);
    return answer != 0 ? answer : -1;
}

}  // namespace zrt::generic

using namespace zrt::generic;

extern "C" {

// A null handler removes the current one; for an area, errors then go to the process handler.
void zrtSetErrorHandler(AREA* lpa, ZRTERRORHANDLER lpfnHandler, void* lpCargo) {
    if (lpa == nullptr) {
        processHandler = lpfnHandler;
        processCargo = lpCargo;
        return;
    }
    if (GenericArea* s = state(lpa)) {
        s->handler = lpfnHandler;
        s->handlerCargo = lpCargo;
    }
}

const DBFERROR* zrtLastError(AREA* lpa) {
    KeptError* kept = keptOf(lpa);
    return kept != nullptr ? &kept->record : &emptyRecord;
}

// The text is rebuilt on each call, so the pointer lasts only until the next call for the same
// area or until the error is replaced or cleared.
const char* zrtLastErrorText(AREA* lpa) {
    KeptError* kept = keptOf(lpa);
    if (kept == nullptr) return "";
    kept->text = describeError(kept->record);
    return kept->text.c_str();
}

void zrtClearError(AREA* lpa) {
    if (KeptError* kept = keptOf(lpa)) forget(*kept);
}

}  // extern "C"
