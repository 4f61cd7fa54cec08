// The values of the field kinds other layouts add (integer, double, currency, date-time,
// variable fields, blobs) and null: decoded from and encoded into the record's bytes by the
// format module, blobs through the driver's memo file.
#include <charconv>
#include <cmath>
#include <limits>

#include "api/table_state.h"
#include "host/codepage/codepage.h"
#include "host/runtime.h"
#include "table/format/field_kind.h"

namespace zephdbf {

namespace fmt = dbf::format;

namespace {

// The length is dropped here, so the field must be at least as wide as what the decoder reads.
const uint8_t* at(std::string_view bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

DateTime dateTimeOf(const fmt::DateTimeValue& v) {
    return DateTime{Date{v.date.year, v.date.month, v.date.day}, v.millisecond};
}

// The memo kinds whose bytes are kept in the memo file.
bool inMemoFile(const FieldDef& f, fmt::TableFamily family) {
    const fmt::FieldKind* kind = fmt::fieldKindOf(f.type, family);
    return kind != nullptr && kind->needsMemoFile;
}

std::optional<int64_t> currencyOfDouble(double number) {
    // Infinity and NaN have no amount.
    if (!std::isfinite(number)) return std::nullopt;
    char text[40];
    // to_chars writes the shortest text that reads back as the same double, so the amount is taken
    // from the decimal digits and not from a product with a rounding error: 1.15 goes as "1.15"
    // and means 11500 units of 1/10000.
    const auto end = std::to_chars(text, text + sizeof text, number).ptr;
    return fmt::currencyOfText(std::string_view(text, size_t(end - text)));
}

}  // namespace

// ---- the record in place ----

bool RecordView::isNull(uint32_t index) const {
    // Called only for its bounds check: a bad index throws even where there are no places and the
    // answer would be false.
    fields_->at(index);
    return places_ != nullptr && places_->isNull(record_, index);
}

bool RecordView::level7() const {
    return places_ != nullptr && places_->family == fmt::TableFamily::kLevel7;
}

std::optional<int64_t> RecordView::integer(uint32_t index) const {
    // Level 7 has two integer letters with the same coding, while field() checks for one, so the
    // field's own letter is chosen first.
    const bool autoIncrement = level7() && fields_->at(index).type == '+';
    const std::string_view b = field(index, autoIncrement ? '+' : 'I', "no integer");
    // The type was checked above, so a field of another type throws even when it is null.
    if (isNull(index)) return std::nullopt;
    if (level7()) return fmt::decodeOrderedInteger(at(b));
    return fmt::decodeInteger(at(b));
}

std::optional<DateTime> RecordView::dateTime(uint32_t index) const {
    const std::string_view b = field(index, level7() ? '@' : 'T', "no date-time");
    if (isNull(index)) return std::nullopt;
    const auto v = level7() ? fmt::decodeOrderedDateTime(at(b)) : fmt::decodeDateTime(at(b));
    if (!v) return std::nullopt;
    return dateTimeOf(*v);
}

std::optional<int64_t> RecordView::currencyUnits(uint32_t index) const {
    const std::string_view b = field(index, 'Y', "no currency");
    // Tested before decoding, because the bytes of a null field are no value.
    if (isNull(index)) return std::nullopt;
    return fmt::decodeCurrency(at(b));
}

std::optional<double> RecordView::real(uint32_t index) const {
    const FieldDef& f = fields_->at(index);
    if (isNull(index)) return std::nullopt;
    const std::string_view b = bytes(index);
    // Must come before the switch: an 'I' field of level 7 is coded differently from the 'I'
    // handled there. Its other types, such as 'N', go on to the switch.
    if (level7()) {
        if (f.type == 'O') return fmt::decodeOrderedDouble(at(b));
        if (f.type == 'I' || f.type == '+') {
            const auto n = fmt::decodeOrderedInteger(at(b));
            return n ? std::optional<double>(*n) : std::nullopt;
        }
    }
    switch (f.type) {
        case 'B':
            // The letter counts as a double only at a width of 8; at other widths the field is
            // reported as not numeric.
            if (f.length == 8) return fmt::decodeDouble(at(b));
            break;
        case 'I':
            return double(fmt::decodeInteger(at(b)));
        case 'Y':
            // Currency is stored as whole units of 1/10000: 125000 gives 12.5. A large amount may
            // be rounded in a double, where currencyUnits is exact.
            return double(fmt::decodeCurrency(at(b))) / 10000.0;
        case 'N':
        case 'F':
            return fmt::decodeNumber(b);
    }
    throw Error("field " + f.name + " is not numeric");
}

// ---- the table's current record ----

const FieldDef& Table::fieldOf(uint32_t index, std::string_view letters, const char* what) const {
    // An index past the fields throws here; letters lists the types the caller accepts.
    const FieldDef& f = s_->fields.at(index);
    if (letters.find(f.type) == std::string_view::npos)
        throw Error("field " + f.name + " is " + what);
    return f;
}

bool Table::isNull(uint32_t field) {
    return view().isNull(field);
}

std::optional<int64_t> Table::getInteger(uint32_t field) {
    return view().integer(field);
}

std::optional<double> Table::getReal(uint32_t field) {
    return view().real(field);
}

std::optional<DateTime> Table::getDateTime(uint32_t field) {
    const FieldDef& f = fieldOf(field, "TD@", "no date or date-time");
    // The view reads date-times only, so a plain date is read as a date and given midnight as its
    // time.
    if (f.type != 'D') return view().dateTime(field);
    const Date d = getDate(field);
    if (d.blank() || isNull(field)) return std::nullopt;
    return DateTime{d, 0};
}

std::optional<int64_t> Table::getCurrencyUnits(uint32_t field) {
    return view().currencyUnits(field);
}

std::optional<std::string> Table::getCurrency(uint32_t field) {
    const auto units = getCurrencyUnits(field);
    if (!units) return std::nullopt;
    return fmt::currencyText(*units);
}

std::optional<std::vector<uint8_t>> Table::getBytes(uint32_t field) {
    const FieldDef& f = s_->fields.at(field);
    if (isNull(field)) return std::nullopt;
    if (f.type == 'V' || f.type == 'Q') {
        const std::string_view stored = bytesOf(f);
        // A value that does not fill its field has its length in a byte of the field, and a bit
        // among the null flags tells whether that is so. Without that bit the length byte would be
        // taken for data.
        const auto value =
            fmt::decodeVariable(stored, s_->places.isShorter(currentRecord(area()), field));
        if (!value) throw Error("field " + f.name + ": its length byte is past the field");
        return std::vector<uint8_t>(value->begin(), value->end());
    }
    if (!inMemoFile(f, s_->places.family)) throw Error("field " + f.name + " holds no bytes");
    Value v;
    readValue(area(), field, &v.v);
    const std::string_view bytes = textOf(v.v);
    // Copied out while v, which the view was taken from, still exists.
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void Table::put(uint32_t field, int64_t number) {
    // The field's type picks the coding. Each binary case fills the buffer for the putFieldBytes
    // at the end, while other types leave through putNumberText.
    const FieldDef& f = s_->fields.at(field);
    std::string bytes(f.length, '\0');
    auto* out = reinterpret_cast<uint8_t*>(bytes.data());
    switch (f.type) {
        case 'I':
            if (number < std::numeric_limits<int32_t>::min() ||
                number > std::numeric_limits<int32_t>::max())
                throw Error("field " + f.name + ": " + std::to_string(number) +
                            " is beyond a 4-byte integer");
            fmt::encodeInteger(int32_t(number), out);
            break;
        case 'Y': {
            // Going through text lets the parser refuse an amount that is too large, where a
            // product with 10000 could overflow. 5 becomes "5" and then 50000 units.
            const auto units = fmt::currencyOfText(std::to_string(number));
            if (!units) throw Error("field " + f.name + ": the amount is too large");
            fmt::encodeCurrency(*units, out);
            break;
        }
        case 'B':
            if (f.length != 8) throw Error("field " + f.name + " is not numeric");
            // Whole numbers beyond 2^53 may be rounded here.
            fmt::encodeDouble(double(number), out);
            break;
        default:
            // Written as decimal text, so a large number keeps digits that a double would lose.
            putNumberText(field, std::to_string(number));
            return;
    }
    putFieldBytes(f, bytes);
}

// For 'I', 'Y' and 8-byte double fields only: any other type would fall into the last branch and
// get eight bytes of a double, whatever its width.
void Table::putBinaryNumber(const FieldDef& f, double number) {
    std::string bytes(f.length, '\0');
    auto* out = reinterpret_cast<uint8_t*>(bytes.data());
    if (f.type == 'I') {
        // Put as a negated range test so that NaN, which fails every comparison, is refused too.
        // The range must hold before the cast below, which is undefined for a double outside it;
        // the trunc test refuses 2.5.
        if (!(number >= std::numeric_limits<int32_t>::min() &&
              number <= std::numeric_limits<int32_t>::max()) ||
            std::trunc(number) != number)
            throw Error("field " + f.name + ": not a 4-byte integer");
        fmt::encodeInteger(int32_t(number), out);
    } else if (f.type == 'Y') {
        const auto units = currencyOfDouble(number);
        if (!units) throw Error("field " + f.name + ": the amount is too large");
        fmt::encodeCurrency(*units, out);
    } else {
        fmt::encodeDouble(number, out);
    }
    putFieldBytes(f, bytes);
}

void Table::put(uint32_t field, const DateTime& value) {
    const FieldDef& f = fieldOf(field, "TD", "no date or date-time");
    // A date field keeps the day, and the time is dropped.
    if (f.type == 'D') {
        put(field, value.date);
        return;
    }
    // Stays empty for a blank value, which is how encodeDateTime is told to write a blank.
    std::optional<fmt::DateTimeValue> v;
    if (!value.blank()) {
        // The time must be less than a full day, so 24:00:00 is refused and not carried to the
        // next day.
        if (!fmt::isValidDate(value.date.year, value.date.month, value.date.day) ||
            value.millisecond >= fmt::kMillisecondsPerDay)
            throw Error("field " + f.name + ": not a date-time");
        v = fmt::DateTimeValue{{value.date.year, value.date.month, value.date.day},
                               value.millisecond};
    }
    std::string bytes(8, '\0');
    fmt::encodeDateTime(v, reinterpret_cast<uint8_t*>(bytes.data()));
    putFieldBytes(f, bytes);
}

void Table::putCurrency(uint32_t field, std::string_view decimalText) {
    const FieldDef& f = fieldOf(field, "Y", "no currency");
    const auto units = fmt::currencyOfText(decimalText);
    if (!units)
        throw Error("field " + f.name + ": not an amount of currency: '" +
                    std::string(decimalText) + "'");
    putCurrencyUnits(field, *units);
}

// Takes the amount in units of 1/10000, so there is no range to check: the stored number has the
// same 64 bits.
void Table::putCurrencyUnits(uint32_t field, int64_t units) {
    const FieldDef& f = fieldOf(field, "Y", "no currency");
    std::string bytes(8, '\0');
    fmt::encodeCurrency(units, reinterpret_cast<uint8_t*>(bytes.data()));
    putFieldBytes(f, bytes);
}

void Table::putBytes(uint32_t field, const std::vector<uint8_t>& bytes) {
    const FieldDef& f = s_->fields.at(field);
    const std::string_view value(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (f.type == 'V' || f.type == 'Q') {
        if (bytes.size() > f.length)
            throw Error("field " + f.name + ": " + std::to_string(bytes.size()) +
                        " bytes are more than the field's " + std::to_string(f.length));
        // A value shorter than the field is filled up with blanks for 'V' and zeros for 'Q'.
        std::string stored(f.length, f.type == 'V' ? ' ' : '\0');
        bool shorter = false;
        // Only a field with a bit for it can record that its value is shorter. Without one the
        // value is just padded, and its own length is not kept.
        if (s_->places.has(s_->places.bits[field].shorter))
            shorter =
                fmt::encodeVariable(value, reinterpret_cast<uint8_t*>(stored.data()), f.length);
        else
            stored.replace(0, value.size(), value);
        putFieldBytes(f, stored, shorter);
        return;
    }
    if (!inMemoFile(f, s_->places.family)) throw Error("field " + f.name + " holds no bytes");
    Value v;
    zrtValueString(&v.v, value.data(), uint32_t(value.size()));
    writeValue(area(), field, &v.v);
}

void Table::putNull(uint32_t field) {
    const FieldDef& f = s_->fields.at(field);
    // The field needs a null bit of its own; a table without null flags has none to give.
    if (!s_->places.has(s_->places.bits[field].null))
        throw Error("field " + f.name + " is not nullable");
    Value nil;
    writeValue(area(), field, &nil.v);
}

}  // namespace zephdbf
