// Reading the current record in place: the format module decodes each field from the driver's
// record buffer, with no call into the driver and no copy where the bytes need no conversion.
#include "host/codepage/codepage.h"
#include "table/format/field_kind.h"
#include "zephdbf/zephdbf.hpp"

namespace zephdbf {

namespace {

// Kept out of line so that building the message does not swell the readers that run for each
// value.
[[noreturn, gnu::noinline]] void throwWrongType(const FieldDef& f, const char* what) {
    throw Error("field " + f.name + " is " + what);
}

[[noreturn, gnu::noinline]] void throwNoField(uint32_t index) {
    throw Error("no field " + std::to_string(index) + " in the record");
}

}  // namespace

std::string_view RecordView::field(uint32_t index, char type, const char* what) const {
    if (index >= fields_->size()) throwNoField(index);
    const FieldDef& f = (*fields_)[index];
    // 'F' fields pass where 'N' is asked for, as both are decoded as number text.
    if (f.type != type && !(type == 'N' && f.type == 'F')) throwWrongType(f, what);
    // The view points into the record buffer, so it shows that record only while the buffer is
    // unchanged.
    return std::string_view(reinterpret_cast<const char*>(record_) + f.offset, f.length);
}

bool RecordView::deleted() const {
    return record_[0] == '*';
}

std::string_view RecordView::bytes(uint32_t index) const {
    // Neither the type nor the null bit is looked at: the caller gets the raw bytes, padding
    // included.
    const FieldDef& f = fields_->at(index);
    return std::string_view(reinterpret_cast<const char*>(record_) + f.offset, f.length);
}

std::string_view RecordView::text(uint32_t index) {
    const std::string_view stored =
        dbf::format::withoutTrailingSpaces(field(index, 'C', "not character"));
    if (zrt::codepage::isAscii(stored)) return stored;
    // Sized for all fields at once. Growing it field by field could move strings whose views were
    // already handed out.
    if (converted_.size() <= index) converted_.resize(fields_->size());
    converted_[index] = zrt::codepage::toUtf8(codePage_, stored);
    // This view holds until the same field is converted again; for ASCII text it points into the
    // record instead.
    return converted_[index];
}

std::optional<std::string_view> RecordView::numberText(uint32_t index) const {
    const std::string_view bytes = field(index, 'N', "not numeric");
    return dbf::format::decodeNumberView(bytes, (*fields_)[index].decimals);
}

std::optional<double> RecordView::number(uint32_t index) const {
    const std::string_view bytes = field(index, 'N', "not numeric");
    return dbf::format::decodeNumber(bytes, (*fields_)[index].decimals);
}

Date RecordView::date(uint32_t index) const {
    // A field with no date to decode gives a default Date, not an error.
    const auto date = dbf::format::decodeDate(field(index, 'D', "no date"));
    if (!date) return {};
    return Date{date->year, date->month, date->day};
}

std::optional<bool> RecordView::logical(uint32_t index) const {
    return dbf::format::decodeLogical(uint8_t(field(index, 'L', "not logical")[0]));
}

}  // namespace zephdbf
