#include "values/other_kinds.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "driver/error_codes.h"
#include "values/field_access.h"

namespace dbf {

namespace {

uint8_t* nullFlags(const DBFAREA* a) {
    return a->lpRecordBuf + a->ulNullFlagsOffset;
}
// A bit past the flags' bytes (a damaged table names more than they hold) counts as none.
int32_t withinFlags(const DBFAREA* a, int32_t bit) {
    return bit < int32_t(8 * a->ulNullFlagsLength) ? bit : -1;
}
int32_t nullBit(const DBFAREA* a, uint32_t index) {
    return withinFlags(a, int32_t(a->lpulNullBits[index] & 0xFFFF) - 1);
}
int32_t shorterBit(const DBFAREA* a, uint32_t index) {
    return withinFlags(a, int32_t(a->lpulNullBits[index] >> 16) - 1);
}

void setNumber(DBFVALUE* value, double number, uint32_t decimals) {
    value->ulValue = std::bit_cast<uint64_t>(number);
    value->uiType = DBF_T_NUMBER;
    value->uiLen = 20;
    value->uiDec = uint16_t(decimals);
}

// The number of a host value that is one, else nullopt.
std::optional<double> numberOf(const DBFVALUE* value) {
    if (value->uiType == DBF_T_INTEGER) return double(int32_t(value->ulValue));
    if (value->uiType == DBF_T_NUMBER) return std::bit_cast<double>(value->ulValue);
    return std::nullopt;
}

}  // namespace

bool variableIsShorter(const DBFAREA* a, uint32_t index) {
    return a->ulNullFlagsOffset != 0 && format::nullBitSet(nullFlags(a), shorterBit(a, index));
}

bool fieldIsNull(const DBFAREA* a, uint32_t index) {
    return a->ulNullFlagsOffset != 0 && format::nullBitSet(nullFlags(a), nullBit(a, index));
}

void markNull(DBFAREA* a, uint32_t index, bool null) {
    if (a->ulNullFlagsOffset != 0) format::setNullBit(nullFlags(a), nullBit(a, index), null);
}

namespace {

// Level 7's ordered forms; read only, so putOtherValue refuses them.
void getLevel7Value(const DBFFIELD& item, const uint8_t* bytes, DBFVALUE* value) {
    switch (item.cType) {
        case 'I':
        case '+':
            // A blank integer has no host value of its own: it reads 0, as a blank number does.
            value->ulValue = uint64_t(int64_t(format::decodeOrderedInteger(bytes).value_or(0)));
            value->uiType = DBF_T_INTEGER;
            return;
        case 'O':
            setNumber(value, format::decodeOrderedDouble(bytes).value_or(0.0), 0);
            return;
        default: {  // @
            const auto dateTime = format::decodeOrderedDateTime(bytes);
            value->ulValue = dateTime ? uint64_t(format::dayNumberOf(dateTime->date)) : 0;
            value->uiType = DBF_T_DATE;
            return;
        }
    }
}

}  // namespace

void getOtherValue(const DBFAREA* a, uint32_t index, DBFVALUE* value) {
    const DBFFIELD& item = baseArea(const_cast<DBFAREA*>(a))->lpFields[index];
    const uint8_t* bytes = a->lpRecordBuf + a->lpulFieldOffset[index];
    value->uiLen = 0;
    value->uiDec = 0;
    if (tableFamily(a) == format::TableFamily::kLevel7) {
        getLevel7Value(item, bytes, value);
        return;
    }
    switch (item.cType) {
        case 'I':
            value->ulValue = uint64_t(int64_t(format::decodeInteger(bytes)));
            value->uiType = DBF_T_INTEGER;
            return;
        case 'B':
            setNumber(value, format::decodeDouble(bytes), item.uiDec);
            return;
        case 'Y':
            // A double holds every amount below 2^53 / 10^4 exactly enough for the host.
            setNumber(value, double(format::decodeCurrency(bytes)) / 10000.0, 4);
            return;
        case 'T': {
            // The host's date is the day number: the time of day has no host value.
            const auto dateTime = format::decodeDateTime(bytes);
            value->ulValue = dateTime ? uint64_t(format::dayNumberOf(dateTime->date)) : 0;
            value->uiType = DBF_T_DATE;
            return;
        }
        default: {  // V, Q
            const std::string_view stored(reinterpret_cast<const char*>(bytes), item.uiLen);
            const std::string_view text =
                format::decodeVariable(stored, variableIsShorter(a, index)).value_or("");
            value->ulValue =
                reinterpret_cast<uint64_t>(zrtStrFromBytes(text.data(), uint32_t(text.size())));
            value->uiType = DBF_T_STRING;
            return;
        }
    }
}

uint32_t putOtherValue(DBFAREA* a, uint32_t index, const DBFVALUE* value) {
    // Level 7 is only read (its tables open read-only); its forms have no writer here.
    if (tableFamily(a) == format::TableFamily::kLevel7) return DBF_SUB_READ_ONLY;
    const DBFFIELD& item = baseArea(a)->lpFields[index];
    uint8_t* bytes = fieldBytes(a, index);
    const std::optional<double> number = numberOf(value);
    switch (item.cType) {
        case 'I': {
            if (!number) return DBF_SUB_DATA_TYPE;
            if (!(*number >= INT32_MIN && *number <= INT32_MAX) || std::trunc(*number) != *number)
                return DBF_SUB_DATA_WIDTH;
            format::encodeInteger(int32_t(*number), bytes);
            return 0;
        }
        case 'B':
            if (!number) return DBF_SUB_DATA_TYPE;
            format::encodeDouble(*number, bytes);
            return 0;
        case 'Y': {
            if (!number) return DBF_SUB_DATA_TYPE;
            // The decimal the double was meant as, not its binary expansion.
            char text[40];
            const auto end = std::to_chars(text, text + sizeof text, *number).ptr;
            const auto units = format::currencyOfText(std::string_view(text, size_t(end - text)));
            if (!units) return DBF_SUB_DATA_WIDTH;
            format::encodeCurrency(*units, bytes);
            return 0;
        }
        case 'T': {
            if (value->uiType != DBF_T_DATE) return DBF_SUB_DATA_TYPE;
            const auto date = format::dateOfDayNumber(int64_t(value->ulValue));
            format::encodeDateTime(
                date ? std::optional<format::DateTimeValue>({*date, 0}) : std::nullopt, bytes);
            return 0;
        }
        default: {  // V, Q
            if (value->uiType != DBF_T_STRING) return DBF_SUB_DATA_TYPE;
            auto* s = reinterpret_cast<HostString*>(value->ulValue);
            const std::string_view text(s ? zrtStrText(s) : "", s ? zrtTextLen(value->ulValue) : 0);
            if (text.size() > item.uiLen) return DBF_SUB_DATA_WIDTH;
            if (a->ulNullFlagsOffset == 0 || shorterBit(a, index) < 0) {
                // Without a bit to say it is shorter, a value fills the field as text would.
                std::memset(bytes, item.cType == 'V' ? ' ' : 0, item.uiLen);
                std::memcpy(bytes, text.data(), text.size());
                return 0;
            }
            const bool shorter = format::encodeVariable(text, bytes, item.uiLen);
            format::setNullBit(nullFlags(a), shorterBit(a, index), shorter);
            return 0;
        }
    }
}

void blankRecord(DBFAREA* a) {
    zrtFill(a->lpRecordBuf, ' ', a->uiRecordLen);
    if (format::tableFamilyOf(a->dbHeader[format::kHdrVersion]) != format::TableFamily::kExtended)
        return;
    const AREA* lpa = baseArea(a);
    for (uint32_t i = 0; i < lpa->uiFieldCount; ++i) {
        const DBFFIELD& f = lpa->lpFields[i];
        const bool binary =
            (isOtherKind(f) && f.cType != 'V') || (f.uiTypeCode == DBF_T_MEMO && f.uiLen == 4);
        if (binary) std::memset(a->lpRecordBuf + a->lpulFieldOffset[i], 0, f.uiLen);
    }
    if (a->ulNullFlagsOffset == 0) return;
    std::memset(nullFlags(a), 0, a->ulNullFlagsLength);
    for (uint32_t i = 0; i < lpa->uiFieldCount; ++i) {
        markNull(a, i, true);
        // A variable field holds the empty value: zeros, shorter than the field by all of it.
        const int32_t shorter = shorterBit(a, i);
        if (shorter < 0) continue;
        std::memset(a->lpRecordBuf + a->lpulFieldOffset[i], 0, lpa->lpFields[i].uiLen);
        format::setNullBit(nullFlags(a), shorter, true);
    }
}

}  // namespace dbf
