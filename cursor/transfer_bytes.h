// The field bytes a field-by-field transfer keeps: what values cannot carry.
#ifndef ZEPHDBF_CURSOR_TRANSFER_BYTES_H
#define ZEPHDBF_CURSOR_TRANSFER_BYTES_H

#include "driver/dbf.h"

namespace dbf {

// After a field-by-field transfer of the current record of `a` into `target` (whose
// appended record is current), gives each character, numeric, date and logical field of the
// target the bytes of its namesake in the source where the two are of one kind: a blank
// number stays blank instead of becoming 0, a "?" logical stays "?" instead of becoming "F",
// and a number keeps its digits. Numbers of another length or decimals are laid out anew from
// their decimal digits (blank and overflow text stay what they are). Does nothing for a target of
// another driver, whose record layout is its own. 0, or the failing step's result.
int32_t keepFieldBytes(DBFAREA* a, AREA* target);

}  // namespace dbf

#endif
