// Pack and zap rewrite the table in place and need it to themselves, open for writing.
#ifndef ZEPHDBF_MAINTENANCE_EXCLUSIVE_USE_H
#define ZEPHDBF_MAINTENANCE_EXCLUSIVE_USE_H

#include "driver/internal.h"

namespace dbf {

// Reports that a table opened for shared use (1123/37), or read-only (1125/39), cannot be
// rewritten; the error method's answer, or 0 when the table may be rewritten.
int32_t refuseSharedOrReadOnly(DBFAREA* a);

}  // namespace dbf

#endif
