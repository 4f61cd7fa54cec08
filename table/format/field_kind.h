// The kinds of field a table can hold: one row per type letter with its host type, its width
// rules and its blank form, and the coding of each kind's bytes to and from values. Adding a
// field type starts here.
#ifndef ZEPHDBF_TABLE_FORMAT_FIELD_KIND_H
#define ZEPHDBF_TABLE_FORMAT_FIELD_KIND_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "table/format/header.h"

namespace dbf::format {

// How a kind's bytes stand for its value.
enum class Coding : uint8_t {
    kText,         // C: characters in the table's code page, blank-padded
    kNumber,       // N F: decimal text, right-aligned
    kDate,         // D: YYYYMMDD
    kLogical,      // L: one letter
    kBlockText,    // M O, and B G P outside the extended layout: a block number as text
    kBlockBinary,  // M G P of the extended layout: a 4-byte little-endian block number
    kInteger,      // I: a 4-byte little-endian signed integer
    kDouble,       // B of the extended layout: a little-endian IEEE double
    kCurrency,     // Y: a little-endian signed 64-bit count of 1/10000
    kDateTime,     // T: a 4-byte day number and 4-byte milliseconds since midnight
    kVariable,     // V Q: up to the field's length, the length in the last byte when shorter
    kNullFlags,    // 0: the null flags of the extended layout (a system field)
    // Level 7's binary forms, big-endian with the sign bit flipped so that their bytes sort
    // as their values do:
    kOrderedInteger,   // I +: a 4-byte signed integer
    kOrderedDouble,    // O: an IEEE double; negative ones have all bits inverted
    kOrderedDateTime,  // @: a 4-byte day number and 4-byte milliseconds since midnight
};

struct FieldKind {
    char letter;          // the descriptor's type letter
    uint32_t hostType;    // the host type code of its values (driver/dbf.h DBF_T_*)
    uint32_t fixedWidth;  // the width it always has, or 0 when its descriptor's length stands
    uint32_t minLength;   // the lengths a descriptor may give it (fixed kinds: fixedWidth)
    uint32_t maxLength;
    bool hasDecimals;    // byte 17 counts decimals
    bool needsMemoFile;  // the table gets a memo file
    bool needsObjectStore;
    const char* name;  // for people: "character", "numeric", ...
    Coding coding;
};

// The row of a type letter in the standard layout; nullptr for a letter no table of that
// layout holds.
const FieldKind* fieldKindOfLetter(char letter);
// The row of a type letter in a table of `family` (the same letter may be another kind in
// another family: B is a double in the extended layout, a block number elsewhere).
const FieldKind* fieldKindOf(char letter, TableFamily family);
// The row of `letter` when its values have this host type, else the first row whose values
// do (a number is "N" unless asked for "F"); nullptr when no kind has that host type.
const FieldKind* fieldKindOfHostType(uint32_t hostType, char letter);

// What is wrong with a field of this kind of `length` bytes and `decimals` places, in words
// for people ("a numeric field is 1 to 255 bytes long"); nullptr when nothing is. Kinds of a
// fixed width take the length they always have.
const char* widthProblem(const FieldKind& kind, uint32_t length, uint32_t decimals);
// What is wrong with the name of a field a table is created with (1-10 letters, digits or _,
// first a letter); nullptr when nothing is. Tables of other software may hold other names.
const char* fieldNameProblem(std::string_view name);

// ---- decoding a field's bytes ----

// The bytes without trailing spaces.
std::string_view withoutTrailingSpaces(std::string_view bytes);

// The decimal text of a numeric field ("-12.50", "3"): without its blanks; nullopt when the
// field is blank, holds the overflow asterisks, or holds no number.
std::optional<std::string> decodeNumberText(std::string_view bytes);
// The same text as a view of `bytes`, for readers that take no copy.
std::optional<std::string_view> decodeNumberView(std::string_view bytes);
// The number that text stands for, the nearest double; nullopt where it has none.
std::optional<double> decodeNumber(std::string_view bytes);
// The same for a field of `decimals` decimals, whose usual right-aligned layout they read in
// one pass; the results are those of the calls above for every input.
std::optional<std::string_view> decodeNumberView(std::string_view bytes, uint32_t decimals);
std::optional<double> decodeNumber(std::string_view bytes, uint32_t decimals);

struct CalendarDate {
    int32_t year = 0, month = 0, day = 0;
};
// The date of a date field's eight bytes YYYYMMDD; nullopt when they are blank or no valid
// date (the driver's host date reads such bytes as the blank date too).
std::optional<CalendarDate> decodeDate(std::string_view bytes);
bool isValidDate(int32_t year, int32_t month, int32_t day);

// A logical field's byte: T t Y y true, F f N n false; nullopt for a blank, "?" (other
// software's "unknown") or any other byte.
std::optional<bool> decodeLogical(uint8_t byte);

// ---- encoding a value into a field's bytes ----

enum class NumberFit {
    Fits,       // written
    NotNumber,  // the text is no decimal number: the field is untouched
    TooWide,    // the digits do not fit the field: the field is untouched
};

// Writes a decimal number into a numeric field of `length` (at most 255) bytes and `decimals`
// places, digit for digit from its text, never through binary floating point: "[+-]digits[.digits]"
// or ".digits", optionally followed by an exponent "e[+-]digits" (1.5e3 is written 1500).
// Surrounding blanks are ignored. Surplus decimals are rounded half away from zero on the
// decimal digits (1.005 in 2 places is 1.01); the text is right-aligned with a leading zero
// before the point where there is room ("0.50", ".50" in 3 bytes).
NumberFit encodeNumberText(std::string_view text, uint32_t length, uint32_t decimals,
                           uint8_t* field);

// Why a number's text was not written, in words for people ("not a number: '1,5'", "the
// number 1234 needs more than 3 characters"); empty for Fits.
std::string numberFitText(NumberFit fit, std::string_view text, uint32_t length);

// Lays out a number given as its decimal digits: `digits` holds `count` digits of which
// `point` stand before the decimal point (point may be <= 0 or beyond count: the missing
// places are zeros). Rounds half away from zero to `decimals` places and right-aligns the text
// in `length` bytes. False, with the field untouched, when the number does not fit.
bool layoutDigits(bool negative, const char* digits, int count, int point, uint32_t length,
                  uint32_t decimals, uint8_t* field);

// Writes a double into a numeric field as the decimal it was meant as: its shortest decimal
// form that reads back as the same double (1.005, not 1.00499999999999989...), laid out by
// layoutDigits(). False, with the field untouched, for infinities, NaN and numbers too wide.
bool encodeNumber(double value, uint32_t length, uint32_t decimals, uint8_t* field);

// A date's eight bytes YYYYMMDD (the date must be valid).
void encodeDate(const CalendarDate& date, uint8_t* field);
// A logical's byte.
inline uint8_t encodeLogical(bool value) {
    return value ? 'T' : 'F';
}
// The byte of a blank field of any kind (a new record is all blanks).
constexpr uint8_t kBlank = ' ';

// ---- the binary kinds of the other layouts ----

// I: the signed 32-bit integer of four bytes.
int32_t decodeInteger(const uint8_t* field);
void encodeInteger(int32_t value, uint8_t* field);
// B of the extended layout: the double of eight bytes.
double decodeDouble(const uint8_t* field);
void encodeDouble(double value, uint8_t* field);
// Y: the amount in 1/10000 of eight bytes.
int64_t decodeCurrency(const uint8_t* field);
void encodeCurrency(int64_t units, uint8_t* field);
// The text of an amount of 1/10000: "-12.3456", always four decimals.
std::string currencyText(int64_t units);
// The amount of a decimal text ("12.5", "-0.00005", "1e3"), rounded half away from zero to
// four decimals; nullopt for text that is no number or lies outside 64 bits of 1/10000.
std::optional<int64_t> currencyOfText(std::string_view text);

// T: a date and the milliseconds since its midnight.
struct DateTimeValue {
    CalendarDate date;
    uint32_t millisecond = 0;  // 0 to 86399999
};
constexpr uint32_t kMillisecondsPerDay = 86400000;
// nullopt for the blank date-time (day number 0, or blanks) and for bytes that hold no valid
// one (a day before 0001-01-01 or after 9999-12-31, milliseconds past the day).
std::optional<DateTimeValue> decodeDateTime(const uint8_t* field);
// Eight bytes of the date-time (the date must be valid), or of the blank one for nullopt.
void encodeDateTime(const std::optional<DateTimeValue>& value, uint8_t* field);
// The day number of a valid date (2000-01-01 is 2451545) and the date of a day number.
int64_t dayNumberOf(const CalendarDate& date);
std::optional<CalendarDate> dateOfDayNumber(int64_t day);

// Level 7's I, +, O and @; nullopt for a blank field (all bytes zero) and, for @, for bytes
// that hold no valid date-time.
std::optional<int32_t> decodeOrderedInteger(const uint8_t* field);
std::optional<double> decodeOrderedDouble(const uint8_t* field);
std::optional<DateTimeValue> decodeOrderedDateTime(const uint8_t* field);

// V Q: the value's bytes, all `length` of them unless `shorter` says the last byte holds a
// smaller length; nullopt when that length byte is not below the field's length.
std::optional<std::string_view> decodeVariable(std::string_view field, bool shorter);
// Writes `value` (at most the field's length) and gives whether it is shorter than the field
// (then the last byte holds its length and the rest is zero).
bool encodeVariable(std::string_view value, uint8_t* field, uint32_t length);

// ---- what a stored field may hold ----

// True when the bytes are a value their kind allows: any bytes for C; for N and F blanks, a
// number right-aligned in blanks or the overflow asterisks; for D blanks or a valid date;
// for L one of T t F f Y y N n ? or a blank; for M and O blanks or a block number (digits
// right-aligned in blanks); for T and @ blanks, zeros or a valid date-time; for the other
// binary kinds any bytes.
bool fieldBytesAllowed(const FieldKind& kind, std::string_view bytes);

}  // namespace dbf::format

#endif
