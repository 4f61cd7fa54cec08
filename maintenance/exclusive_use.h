// Pack and zap rewrite the table in place and need it to themselves.
#ifndef ZEPHDBF_MAINTENANCE_EXCLUSIVE_USE_H
#define ZEPHDBF_MAINTENANCE_EXCLUSIVE_USE_H

#include "driver/internal.h"

namespace dbf {

// Reports that a table opened for shared use cannot be rewritten (1123/37); the error
// method's answer.
int32_t refuseSharedUse(DBFAREA* a);

}  // namespace dbf

#endif
