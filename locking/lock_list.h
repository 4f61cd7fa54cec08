// The work area's own account of its record locks (lpulLockList, uiLockCount): the record
// numbers in the order the locks were taken.
#ifndef ZEPHDBF_LOCKING_LOCK_LIST_H
#define ZEPHDBF_LOCKING_LOCK_LIST_H

#include <cstdint>

#include "driver/dbf.h"

namespace dbf {

bool lockListFind(const DBFAREA* a, uint32_t recNo);
// False when the allocator refuses; the list is then unchanged.
bool lockListAdd(DBFAREA* a, uint32_t recNo);
void lockListRemove(DBFAREA* a, uint32_t recNo);
// Gives up every record lock with NetRunl in list order and empties the list.
void lockListReleaseAll(DBFAREA* a);
// Enters a record lock just placed with NetRlck in the list; when the list cannot grow the
// lock is given back with NetRunl and the answer is false (the request counts as refused).
bool lockListKeep(DBFAREA* a, uint32_t recNo);

}  // namespace dbf

#endif
