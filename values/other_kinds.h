// The values of the field kinds other software's layouts add (integer, double, currency,
// date-time, variable fields) and their null flags: host values from and to their bytes.
#ifndef ZEPHDBF_VALUES_OTHER_KINDS_H
#define ZEPHDBF_VALUES_OTHER_KINDS_H

#include "driver/internal.h"

namespace dbf {

// Whether a field is one of the binary kinds of the extended layout (I, B as a double, Y, T,
// V, Q) or of level 7 (I, +, @, O as a double), whose bytes the standard kinds' code must not
// read.
inline bool isOtherKind(const DBFFIELD& field) {
    switch (field.cType) {
        case 'I':
        case 'Y':
        case 'T':
        case 'V':
        case 'Q':
        case '+':
        case '@':
            return true;
        case 'B':
        case 'O':
            return field.uiTypeCode == DBF_T_NUMBER;
        default:
            return false;
    }
}

// Whether a variable field's value is shorter than the field: its last byte is then the
// value's length, no text.
bool variableIsShorter(const DBFAREA* a, uint32_t index);
// Whether the null flags say the field holds no value (false in tables without them).
bool fieldIsNull(const DBFAREA* a, uint32_t index);
// Sets or clears the field's null bit, where it has one.
void markNull(DBFAREA* a, uint32_t index, bool null);

// The host value of an other kind's bytes in the current record.
void getOtherValue(const DBFAREA* a, uint32_t index, DBFVALUE* value);
// Writes a host value into an other kind's bytes; 0, or the sub-code of why it does not fit
// (the field is then untouched).
uint32_t putOtherValue(DBFAREA* a, uint32_t index, const DBFVALUE* value);

}  // namespace dbf

#endif
