// Steps that the open, create, close and information methods of the table file share.
#ifndef ZEPHDBF_TABLE_SHARED_STEPS_H
#define ZEPHDBF_TABLE_SHARED_STEPS_H

#include <cstdint>

#include "driver/internal.h"

namespace dbf {

// The default extension of a request: its own when given, else ".DBF". The buffer holds
// 8 bytes and receives a terminated copy of the request's extension.
const char* defaultExtension(const DBFOPENINFO* request, char* buffer);

// Reports the static error record with word 13 holding a host string of the text (the
// operation, or what went wrong); returns the error method's answer.
int32_t reportWithText(DBFAREA* a, const char* text);

// Reports refused memory the way open does: word 1 21, word 2 1033, word 13 the operation.
// Returns the error method's answer, or -1 when it answered 0.
int32_t reportMemoryFailure(DBFAREA* a, const char* operation);

// The size of the table file, or UINT64_MAX when the host cannot tell.
inline uint64_t tableFileSize(DBFAREA* a) {
    return zrtFileSeek(a->hDbfFile, 0, 2);
}

// The text of the table's full name, or an empty text.
inline const char* tableFileName(DBFAREA* a) {
    return a->lpFileName != nullptr ? zrtStrText(a->lpFileName) : "";
}

}  // namespace dbf

#endif
