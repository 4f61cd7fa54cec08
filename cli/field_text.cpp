/*
 * Carries field values between text and a table, in both directions. On the way in,
 * parseFieldText() checks a text against the field and returns a FieldValue, or throws ValueError
 * before the table is touched; putFieldValue() then writes that value with the call its kind
 * needs. On the way out, exportText() gives the text of a field, or nullopt where there is no
 * value. Both directions deal with the types of other layouts in a helper and with the common ones
 * in their own switch.
 */
#include "cli/field_text.h"

#include <charconv>
#include <cmath>

#include "cli/base64.h"
#include "host/codepage/codepage.h"
#include "table/format/field_kind.h"
#include "table/format/memo_layout.h"

namespace zdbf {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Checks decimal text against the field: it is written digit for digit, so the check lays
// it out as the write will.
void checkNumber(const zephdbf::FieldDef& f, const std::string& text) {
    // A scratch field of the same width: the encoded digits are thrown away and only the verdict
    // on whether they fit is used.
    std::string field(f.length, ' ');
    const dbf::format::NumberFit fit = dbf::format::encodeNumberText(
        text, f.length, f.decimals, reinterpret_cast<uint8_t*>(field.data()));
    if (fit != dbf::format::NumberFit::Fits)
        throw ValueError(dbf::format::numberFitText(fit, text, f.length));
}

// The kinds of other layouts whose text is no C, N, D or L text; nullopt for other fields.
std::optional<FieldValue> parseOtherText(const zephdbf::FieldDef& f, const std::string& text) {
    // Returned as constructed when the text is empty, for the types below that test for it.
    FieldValue v;
    const char* end = text.data() + text.size();
    switch (f.type) {
        case 'I': {
            if (text.empty()) return v;
            const auto [at, ec] = std::from_chars(text.data(), end, v.integer);
            // from_chars stops at the first character it cannot use, so `at != end` refuses "12x".
            // It takes no leading plus sign or space either. The range is checked apart because
            // only 4 bytes are stored.
            if (ec != std::errc() || at != end || v.integer < INT32_MIN || v.integer > INT32_MAX)
                throw ValueError("not a 4-byte integer: '" + text + "'");
            v.kind = FieldValue::Integer;
            return v;
        }
        case 'B':
        case 'G':
        case 'P':
        case 'Q': {
            // The letter B has two meanings, told apart by length: 8 bytes are a double, any other
            // length holds bytes given as base64.
            if (f.type == 'B' && f.length == 8) {
                if (text.empty()) return v;
                const auto [at, ec] = std::from_chars(text.data(), end, v.real);
                // from_chars also accepts "inf" and "nan", which are refused here as no number.
                if (ec != std::errc() || at != end || !std::isfinite(v.real))
                    throw ValueError("not a number: '" + text + "'");
                v.kind = FieldValue::Real;
                return v;
            }
            std::optional<std::vector<uint8_t>> bytes = base64Decode(text);
            if (!bytes) throw ValueError("not base64: '" + text + "'");
            // Only Q is measured against the field's length; for the other types the bytes are not
            // limited by it.
            if (f.type == 'Q' && bytes->size() > f.length)
                throw ValueError("the bytes are " + std::to_string(bytes->size()) +
                                 " long, the field holds " + std::to_string(f.length));
            v.kind = FieldValue::Bytes;
            v.bytes = std::move(*bytes);
            return v;
        }
        case 'Y':
            if (text.empty()) return v;
            // Only a check: the text itself is kept, and putCurrency() gets it as it was written.
            if (!dbf::format::currencyOfText(text))
                throw ValueError("not an amount of currency: '" + text + "'");
            v.kind = FieldValue::Currency;
            v.text = text;
            return v;
        case 'T':
            if (text.empty()) return v;
            try {
                v.dateTime = zephdbf::DateTime::parse(text);
            } catch (const zephdbf::Error&) {
                throw ValueError("not a date-time: '" + text + "' (use YYYY-MM-DDTHH:MM:SS.mmm)");
            }
            v.kind = FieldValue::DateTime;
            return v;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Any layout name other than these two gives true, and parseFieldText() then refuses memo texts
// that hold an ending byte.
bool memoEndsTexts(const zephdbf::Table& table) {
    const std::string layout = table.info().memoLayout;
    namespace fmt = dbf::format;
    return layout != fmt::memoLayoutName(fmt::MemoLayoutKind::kLevel4) &&
           layout != fmt::memoLayoutName(fmt::MemoLayoutKind::kFpt);
}

// Takes UTF-8 text. The steps are ordered: null first, then the types of other layouts, then the
// common ones.
FieldValue parseFieldText(const zephdbf::FieldDef& f, const std::string& text, uint32_t codePage,
                          bool truncate, bool memoEndsTexts) {
    FieldValue v;
    const bool textKind = f.type == 'C' || f.type == 'V' || f.type == 'M';
    // Has to come before the parsers, which would take an empty text as a blank. The text types
    // are left out because an empty text is a value of its own for them.
    if (text.empty() && f.nullable && !textKind) {
        v.kind = FieldValue::Null;
        return v;
    }
    if (std::optional<FieldValue> other = parseOtherText(f, text)) return *other;
    switch (f.type) {
        case 'V':
        case 'C':
        case 'M': {
            std::string bytes;
            size_t bad = 0;
            // Converted only to check and to measure; the value keeps the UTF-8 text. `bad` counts
            // from 0, the message from 1.
            if (!zrt::codepage::fromUtf8(codePage, text, bytes, &bad)) {
                throw ValueError("the character at byte " + std::to_string(bad + 1) +
                                 " is not in code page " + std::to_string(codePage));
            }
            if (const size_t at = dbf::format::level3UnstorableByte(text);
                f.type == 'M' && memoEndsTexts && at != std::string::npos) {
                throw ValueError(std::string("the text holds the byte ") +
                                 (text[at] == 0 ? "0x00" : "0x1A") + " at byte " +
                                 std::to_string(at + 1) + ", which ends a text in a memo file");
            }
            // Measured in the table's code page, not in UTF-8: "é" is two bytes in UTF-8 but one
            // in a single-byte code page. With `truncate` a long text passes here uncut, and
            // putFieldValue() shortens it. A memo has no such limit.
            if (f.type != 'M' && bytes.size() > f.length && !truncate) {
                throw ValueError("the text is " + std::to_string(bytes.size()) +
                                 " bytes long, the field holds " + std::to_string(f.length) +
                                 " (use --truncate)");
            }
            v.kind = FieldValue::Text;
            v.text = text;
            return v;
        }
        case 'N':
        case 'F':
            if (text.empty()) return v;
            checkNumber(f, text);
            v.kind = FieldValue::Number;
            // Kept as text and not turned into a double, so that the digits are written as they
            // were given.
            v.text = text;
            return v;
        case 'D':
            if (text.empty()) return v;
            try {
                v.date = zephdbf::Date::parse(text);
            } catch (const zephdbf::Error&) {
                throw ValueError("not a date: '" + text + "' (use YYYY-MM-DD)");
            }
            v.kind = FieldValue::Date;
            return v;
        case 'L': {
            if (text.empty()) return v;
            std::string t = lower(text);
            // Set before the word is recognised, which does no harm as an unknown word throws. The
            // words for false leave v.logical at its initial value.
            v.kind = FieldValue::Logical;
            if (t == "true" || t == "t" || t == "y" || t == "1") {
                v.logical = true;
            } else if (!(t == "false" || t == "f" || t == "n" || t == "0")) {
                throw ValueError("not a logical: '" + text + "' (use true or false)");
            }
            return v;
        }
        default:
            // Reached by '+', '@' and 'O', among others: their values can be exported but not set
            // from a text.
            throw ValueError("fields of type " + std::string(1, f.type) + " take no text");
    }
}

// Writes to the record the table stands on. The value should come from parseFieldText() for the
// same field, since the kind alone picks the call and the field's type is looked at only for
// texts.
void putFieldValue(zephdbf::Table& table, uint32_t index, const FieldValue& v) {
    const zephdbf::FieldDef& f = table.fields()[index];
    switch (v.kind) {
        case FieldValue::Text: {
            if (f.type == 'C' || f.type == 'V') {
                // Cut to the field in the table's own bytes, never inside a character.
                std::string bytes;
                zrt::codepage::fromUtf8(table.codePage(), v.text, bytes);
                if (bytes.size() > f.length) bytes.resize(f.length);
                // Converted back because put() takes UTF-8. In a single-byte code page "Zoë!" is 4
                // bytes, so a field of 3 gets "Zoë", although that is 4 bytes in UTF-8.
                table.put(index, zrt::codepage::toUtf8(table.codePage(), bytes));
            } else {
                table.put(index, v.text);
            }
            return;
        }
        case FieldValue::Number:
            table.putNumberText(index, v.text);
            return;
        case FieldValue::Date:
            table.put(index, v.date);
            return;
        case FieldValue::Logical:
            table.put(index, v.logical);
            return;
        case FieldValue::Blank:
            table.putBlank(index);
            return;
        case FieldValue::Integer:
            table.put(index, v.integer);
            return;
        case FieldValue::Real:
            table.put(index, v.real);
            return;
        case FieldValue::Currency:
            table.putCurrency(index, v.text);
            return;
        case FieldValue::DateTime:
            table.put(index, v.dateTime);
            return;
        case FieldValue::Bytes:
            table.putBytes(index, v.bytes);
            return;
        case FieldValue::Null:
            table.putNull(index);
            return;
    }
}

// Builds the error and leaves the throwing to the caller. It names the record the table stands on,
// so the table must not have moved since the failure.
std::runtime_error outOfMemoryAt(zephdbf::Table& table, uint32_t index) {
    return std::runtime_error("record " + std::to_string(table.recno()) + ", field " +
                              table.fields()[index].name + ": out of memory for its value");
}

namespace {

std::string base64Of(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? base64Encode(bytes->data(), bytes->size()) : std::string();
}

// The kinds of other layouts; nullopt when `f` is none of them.
std::optional<std::optional<std::string>> otherExportText(zephdbf::Table& table, uint32_t index,
                                                          const zephdbf::FieldDef& f) {
    switch (f.type) {
        case 'I':
        case '+': {
            // Level 7's blank integer (all bytes zero) has no value.
            const std::optional<int64_t> n = table.getInteger(index);
            // Both branches have the inner type, so a missing integer still counts as handled. A
            // bare `return std::nullopt` would set the outer level instead.
            return n ? std::optional<std::string>(std::to_string(*n)) : std::nullopt;
        }
        case 'O':
            if (f.length != 8) return std::nullopt;  // an object of the object store
            [[fallthrough]];
        case 'B': {
            if (f.length != 8) return std::optional<std::string>(base64Of(table.getBytes(index)));
            const std::optional<double> real = table.getReal(index);
            if (!real) return std::optional<std::string>(std::nullopt);
            char text[32];
            const double value = *real;
            // An infinity or NaN is exported as no value; parseFieldText() would not take its text
            // back.
            if (!std::isfinite(value)) return std::optional<std::string>(std::nullopt);
            // Gives the shortest digits that read back as the same double, 0.1 as "0.1", and 32
            // characters are enough for any of them.
            return std::optional<std::string>(
                std::string(text, std::to_chars(text, text + sizeof text, value).ptr));
        }
        case 'Y':
            return std::optional<std::string>(table.getCurrency(index));
        case 'T':
        case '@': {
            const auto t = table.getDateTime(index);
            if (!t) return std::optional<std::string>(std::nullopt);
            return std::optional<std::string>(t->iso());
        }
        case 'V':
            return std::optional<std::string>(table.getString(index));
        case 'G':
        case 'P':
        case 'Q':
            return std::optional<std::string>(base64Of(table.getBytes(index)));
        default:
            return std::nullopt;
    }
}

}  // namespace

// Asks for null before anything else, so that the getters below only see fields that are not null.
// The text returned is a copy of its own.
std::optional<std::string> exportText(zephdbf::Table& table, uint32_t index) {
    const zephdbf::FieldDef& f = table.fields()[index];
    if (table.isNull(index)) return std::nullopt;
    if (auto other = otherExportText(table, index, f)) return *other;
    switch (f.type) {
        case 'C':
            return table.getString(index);
        case 'M': {
            std::string s = table.getMemo(index);
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        }
        case 'N':
        case 'F':
            return table.getNumberText(index);
        case 'D': {
            zephdbf::Date d = table.getDate(index);
            if (d.blank()) return std::nullopt;
            return d.iso();
        }
        case 'L': {
            const std::optional<bool> b = table.getLogical(index);
            if (!b) return std::nullopt;
            return std::string(*b ? "true" : "false");
        }
        case 'O': {
            // Only objects of the object store get here, as an O of 8 bytes was handled as a
            // double; the text is the object's type, not its content.
            auto o = table.getObject(index);
            return o ? o->type : std::string();
        }
        default:
            return table.raw(index);
    }
}

// Avoids a new string for the common types by returning a view into the record or into `scratch`.
// The view must be used before `scratch` is passed in again or the record changes. Table and
// record must stand on the same record, since the default case reads through the table.
std::optional<std::string_view> exportText(zephdbf::Table& table, zephdbf::RecordView& record,
                                           uint32_t index, std::string& scratch) {
    if (record.isNull(index)) return std::nullopt;
    switch (table.fields()[index].type) {
        case 'C':
            return record.text(index);
        case 'N':
        case 'F':
            return record.numberText(index);
        case 'D': {
            // Tested first because a blank date has no digits to cut up.
            if (record.date(index).blank()) return std::nullopt;
            // A valid date's bytes are its digits YYYYMMDD: the ISO text puts in the dashes.
            const std::string_view digits = record.bytes(index);
            // The three pieces turn "20240131" into "2024-01-31"; reusing `scratch` saves an
            // allocation for each row.
            scratch.assign(digits.substr(0, 4));
            scratch += '-';
            scratch += digits.substr(4, 2);
            scratch += '-';
            scratch += digits.substr(6, 2);
            return scratch;
        }
        case 'L': {
            const std::optional<bool> b = record.logical(index);
            if (!b) return std::nullopt;
            return std::string_view(*b ? "true" : "false");
        }
        default: {
            std::optional<std::string> text = exportText(table, index);
            if (!text) return std::nullopt;
            // The text moves into `scratch` because a view of the local string would dangle after
            // the return.
            scratch = std::move(*text);
            return scratch;
        }
    }
}

}  // namespace zdbf
