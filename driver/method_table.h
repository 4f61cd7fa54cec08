#ifndef ZEPHDBF_DRIVER_METHOD_TABLE_H
#define ZEPHDBF_DRIVER_METHOD_TABLE_H

#include "driver/dbf.h"

namespace dbf {

// The driver's own 92 slots; null where the parent's method is inherited.
extern const DBFMETHOD dbfMethodTable[DBF_METHOD_COUNT];

}  // namespace dbf

#endif
