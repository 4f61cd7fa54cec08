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

namespace dbf::format {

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
};

// The row of a type letter; nullptr for a letter no table of this driver holds.
const FieldKind* fieldKindOfLetter(char letter);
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

// ---- what a stored field may hold ----

// True when the bytes are a value their kind allows: any bytes for C; for N and F blanks, a
// number right-aligned in blanks or the overflow asterisks; for D blanks or a valid date;
// for L one of T t F f Y y N n ? or a blank; for M and O blanks or a block number (digits
// right-aligned in blanks).
bool fieldBytesAllowed(const FieldKind& kind, std::string_view bytes);

}  // namespace dbf::format

#endif
