// Writing several fields of the current record at once: the format module lays each value out
// in a copy of the record, and the copy goes back to the driver with one write-back.
#include <cmath>
#include <cstring>

#include "api/table_state.h"
#include "host/codepage/codepage.h"
#include "table/format/field_kind.h"

namespace zephdbf {

namespace {

// Takes a driver method straight from the area's table. F must be the type that belongs to the
// slot, since the cast checks nothing.
template <class F>
F method(AREA* a, uint32_t slot) {
    return reinterpret_cast<F>(reinterpret_cast<WORKAREA*>(a)->lpMethods[slot]);
}

[[noreturn, gnu::noinline]] void throwFieldError(const FieldDef& f, const std::string& what) {
    throw Error("field " + f.name + ": " + what);
}

[[noreturn, gnu::noinline]] void throwNoField(uint32_t index) {
    throw Error("no field " + std::to_string(index) + " in the record");
}

[[noreturn, gnu::noinline]] void throwOtherType(const FieldDef& f, const char* what) {
    throw Error("field " + f.name + " is " + what + "; write it with Table::put");
}

}  // namespace

// Inlined into each put: it runs for every value written.
[[gnu::always_inline]] inline uint8_t* RecordWriter::field(uint32_t index, const char* types,
                                                           const char* what) {
    // Each put starts here: the index is checked, then the type against the letters in types, and
    // only then is the record changed.
    if (index >= s_->fields.size()) throwNoField(index);
    const FieldDef& f = s_->fields[index];
    const char* t = types;
    while (*t != '\0' && *t != f.type) ++t;
    if (*t == '\0') throwOtherType(f, what);
    uint8_t* record = record_;
    // Offset 0 is the deletion mark, so it can stand for a table without null flags.
    if (const FieldPlaces& places = s_->places; places.nullFlagsOffset != 0) {
        // A value written is no null.
        dbf::format::setNullBit(record + places.nullFlagsOffset, places.bits[index].null, false);
    }
    return record + f.offset;
}

RecordWriter& RecordWriter::put(uint32_t index, std::string_view text) {
    uint8_t* bytes = field(index, "C", "not character");
    const FieldDef& f = s_->fields[index];
    // Declared out here because text may point into it until the copy below.
    std::string converted;
    if (!zrt::codepage::isAscii(text)) {
        size_t bad = 0;
        if (!zrt::codepage::fromUtf8(s_->codePage, text, converted, &bad)) {
            throwFieldError(f, "the text at byte " + std::to_string(bad) +
                                   " is not valid UTF-8 or has a character code page " +
                                   std::to_string(s_->codePage) + " cannot hold");
        }
        text = converted;
    }
    // Measured after the conversion, since the field's length counts bytes of its code page: ten
    // times "é" is 20 bytes in UTF-8 but fits a 10-byte field in code page 1252.
    if (text.size() > f.length) {
        throwFieldError(
            f, "the text is longer than the field's " + std::to_string(f.length) + " bytes");
    }
    std::memcpy(bytes, text.data(), text.size());
    // Pads to the full width, so nothing of a longer old value remains.
    std::memset(bytes + text.size(), ' ', f.length - text.size());
    return *this;
}

RecordWriter& RecordWriter::put(uint32_t index, double number) {
    uint8_t* bytes = field(index, "NF", "not numeric");
    const FieldDef& f = s_->fields[index];
    if (!std::isfinite(number)) throwFieldError(f, "not a finite number");
    // Laid out once, straight into the record: a number that does not fit leaves it untouched.
    if (!dbf::format::encodeNumber(number, f.length, f.decimals, bytes))
        throwFieldError(f,
                        "the number needs more than " + std::to_string(f.length) + " characters");
    return *this;
}

RecordWriter& RecordWriter::putNumberText(uint32_t index, std::string_view text) {
    uint8_t* bytes = field(index, "NF", "not numeric");
    const FieldDef& f = s_->fields[index];
    // The result tells how the text failed to fit, and the message is made from it.
    const dbf::format::NumberFit fit =
        dbf::format::encodeNumberText(text, f.length, f.decimals, bytes);
    if (fit != dbf::format::NumberFit::Fits)
        throwFieldError(f, dbf::format::numberFitText(fit, text, f.length));
    return *this;
}

RecordWriter& RecordWriter::put(uint32_t index, const Date& date) {
    uint8_t* bytes = field(index, "D", "no date");
    // A blank date is eight blanks and skips the validity check, which is for real days.
    if (date.blank()) {
        std::memset(bytes, dbf::format::kBlank, 8);
    } else {
        if (!dbf::format::isValidDate(date.year, date.month, date.day))
            throw Error("not a date: " + date.iso());
        dbf::format::encodeDate({date.year, date.month, date.day}, bytes);
    }
    return *this;
}

RecordWriter& RecordWriter::put(uint32_t index, bool value) {
    *field(index, "L", "not logical") = dbf::format::encodeLogical(value);
    return *this;
}

RecordWriter& RecordWriter::putBlank(uint32_t index) {
    // Only these types take blanks as their empty value here; others are turned away with an
    // error.
    uint8_t* bytes = field(index, "CNFDL", "of a type with a store of its own");
    std::memset(bytes, dbf::format::kBlank, s_->fields[index].length);
    return *this;
}

RecordWriter& RecordWriter::putRecord(std::string_view record) {
    // The length must already be known: Table::write and updateRecords both call recordLengthOf
    // before they hand out a writer.
    if (record.size() != s_->recordLength) {
        throw Error("a record of " + s_->path + " is " + std::to_string(s_->recordLength) +
                    " bytes long, not " + std::to_string(record.size()));
    }
    // Replaces the whole record, with its deletion mark and null flags, so earlier puts to it are
    // lost.
    std::memcpy(record_, record.data(), record.size());
    return *this;
}

uint32_t recordLengthOf(Table::State& s) {
    // Asked of the driver once and then kept; 0 means not asked yet.
    if (s.recordLength == 0) {
        DBFVALUE length{};
        check(s.area, method<DBFM_INFO>(s.area, SLOT_INFO)(s.area, DBF_INFO_RECORD_LENGTH, &length),
              "read the record length");
        s.recordLength = uint32_t(length.ulValue);
    }
    return s.recordLength;
}

void Table::write(const std::function<void(RecordWriter&)>& fill) {
    AREA* a = area();
    WorkingOn working(a);
    // Called for its effect: it fills in s_->recordLength, which the copy below and putRecord rely
    // on.
    recordLengthOf(*s_);
    uint8_t* record = nullptr;
    check(a, method<DBFM_GETREC>(a, SLOT_GETREC)(a, &record), "read the record");
    // The fill works on this copy, so when it throws, nothing is written and the driver's record
    // stays as it was. The buffer belongs to the table and is used again by each write, so a fill
    // must not start another write on the same table: that would overwrite the record it is
    // filling.
    s_->scratch.assign(record, record + s_->recordLength);
    RecordWriter w;
    w.s_ = s_.get();
    w.record_ = s_->scratch.data();
    fill(w);
    a = area();  // the fill may have closed the table
    check(a, method<DBFM_PUTREC>(a, SLOT_PUTREC)(a, s_->scratch.data()), "write the record");
}

}  // namespace zephdbf
