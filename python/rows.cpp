/*
 * Turns the fields of a table's record into new Python objects. The RowReader constructor settles
 * once per column which conversion it needs and whether a ValueCache serves it; value() then
 * switches on that kind, and record() gathers the results into one Record. Bytes come through the
 * RecordView, save for the memo, bytes, object and other kinds, which go through the Table and so
 * are read last. Numeric text becomes an int, a Decimal or a float by the column's kind, with
 * wholeNumber as the quick way to an int. Python failures leave as C++ exceptions, so a returned
 * pointer is a reference the caller owns.
 */
#include "python/rows.h"

#include <datetime.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "python/values.h"

namespace zephdbf::python {
namespace {

// Turns the C API's null result into the exception pybind11 raises again in Python. Ownership
// passes through: the caller gets the same reference that came in.
PyObject* checked(PyObject* made) {
    if (made == nullptr) throw py::error_already_set();
    return made;
}

// Ors all the bytes together and tests the top bits once at the end, so no byte needs a branch.
// Empty text counts as ASCII.
bool isAscii(std::string_view text) {
    uint64_t high = 0;  // the top bits of every byte, gathered a word at a time
    size_t i = 0;
    // A text of 13 bytes gives one word here and five single bytes to the loop below, so nothing
    // is read past its end.
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        // Copied rather than read through a cast pointer, as the text may start at any alignment.
        std::memcpy(&word, text.data() + i, sizeof word);
        high |= word;
    }
    for (; i < text.size(); ++i) high |= uint8_t(text[i]);
    return (high & 0x8080808080808080ull) == 0;
}

// Most texts of a table are ASCII: those are copied into the str as they are, without the
// decoder's general machinery.
PyObject* textValue(std::string_view utf8) {
    // Strict decoding: bytes that are not valid UTF-8 raise UnicodeDecodeError instead of being
    // replaced.
    if (!isAscii(utf8)) {
        return checked(PyUnicode_DecodeUTF8(utf8.data(), Py_ssize_t(utf8.size()), "strict"));
    }
    // A highest character of 127 gives a str with one byte per character, which may be written to
    // because no one else has seen it yet. A size of 0 copies nothing into it.
    PyObject* text = checked(PyUnicode_New(Py_ssize_t(utf8.size()), 127));
    std::memcpy(PyUnicode_1BYTE_DATA(text), utf8.data(), utf8.size());
    return text;
}

// create_decimal takes its argument in a tuple. One tuple is refilled for every number while
// nothing else holds it, which spares making and freeing one per value; it is kept out of
// the cycle collector's sight, which would otherwise hand it out with its slot empty.
PyObject* decimalValue(std::string_view text) {
    static PyObject* arguments = nullptr;  // leaked on purpose, as PythonTypes
    PyObject* create = PythonTypes::get().createDecimal.ptr();
    // Owned here until the tuple takes it over or a path below releases it.
    PyObject* digits = textValue(text);
    if (arguments == nullptr) {
        arguments = PyTuple_New(1);
        if (arguments == nullptr) {
            Py_DECREF(digits);
            throw py::error_already_set();
        }
        PyObject_GC_UnTrack(arguments);
    }
    if (PyTuple_GET_ITEM(arguments, 0) != nullptr) {  // in use by a call this one interrupted
        PyObject* number = PyObject_CallOneArg(create, digits);
        Py_DECREF(digits);
        return checked(number);
    }
    // SET_ITEM takes over the reference to digits, so this path has no DECREF for it.
    PyTuple_SET_ITEM(arguments, 0, digits);
    PyObject* number = PyObject_Call(create, arguments, nullptr);
    // A count of one means that only the static pointer holds the tuple. The slot is emptied
    // before the result is checked, so a failed call still leaves the tuple ready for the next
    // number.
    if (Py_REFCNT(arguments) == 1) {
        Py_CLEAR(PyTuple_GET_ITEM(arguments, 0));
    } else {  // kept by the call: the tuple is theirs now
        Py_CLEAR(arguments);
    }
    return checked(number);
}

// A count of 1/10000 as the Decimal of four places it stands for.
PyObject* currencyValue(int64_t units) {
    // Negated as unsigned, since the lowest int64_t has no positive counterpart.
    const uint64_t magnitude = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
    char text[32];
    // The sign is written apart because the whole part may be 0: -5 units give "-0.0005", and
    // -12345 give "-1.2345". The longest text has 21 characters (sign, 15 digits, point, 4
    // digits), so the buffer holds it.
    const int n = std::snprintf(text, sizeof text, "%s%llu.%04llu", units < 0 ? "-" : "",
                                static_cast<unsigned long long>(magnitude / 10000),
                                static_cast<unsigned long long>(magnitude % 10000));
    return decimalValue(std::string_view(text, size_t(n)));
}

// Tries the cheap way first. What wholeNumber turns down is either a true fraction, made a
// Decimal, or a whole number beyond 64 bits, which Python parses itself.
PyObject* integerValue(std::string_view text) {
    if (const std::optional<int64_t> whole = wholeNumber(text)) {
        return checked(PyLong_FromLongLong(*whole));
    }
    // A fraction other software left in a field without decimals is kept exactly.
    const size_t point = text.find('.');
    // "12.50" has a digit other than 0 after its point and becomes Decimal("12.50"); a long number
    // that ends in ".00" goes on to the int below.
    if (point != std::string_view::npos &&
        text.find_first_not_of('0', point + 1) != std::string_view::npos) {
        return decimalValue(text);
    }
    // Without a point, substr takes the whole text. The copy supplies the terminating zero that
    // PyLong_FromString needs.
    const std::string digits(text.substr(0, point));
    return checked(PyLong_FromString(digits.c_str(), nullptr, 10));
}

}  // namespace

// The text must not be empty, as its first character is read unasked, and characters are taken for
// digits without a test.
std::optional<int64_t> wholeNumber(std::string_view text) {
    const bool negative = text.front() == '-';
    size_t i = negative || text.front() == '+' ? 1 : 0;
    while (i < text.size() && text[i] == '0') ++i;
    const size_t first = i;  // the first significant digit
    uint64_t magnitude = 0;  // 19 digits fit
    // Beyond 19 digits this may wrap around; the digit count below then rejects the number
    // whatever magnitude holds.
    for (; i < text.size() && text[i] != '.'; ++i) magnitude = magnitude * 10 + (text[i] - '0');
    // The negative side reaches one further: 9223372036854775808 fits only with a minus sign.
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (i - first > 19 || magnitude > limit) return std::nullopt;
    // The point alone, or zeros after it, still make a whole number.
    for (size_t f = i + 1; f < text.size(); ++f) {
        // "7." and "7.00" are 7, but "7.50" is no whole number.
        if (text[f] != '0') return std::nullopt;
    }
    // Negated before the cast, so that the lowest int64_t comes out without signed overflow.
    return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

// The shape is built first, and its at() throws for an index outside the table's fields; the loop
// below relies on that when it indexes without a check.
RowReader::RowReader(const std::vector<FieldDef>& fields, std::vector<uint32_t> columns,
                     bool decimalsAsFloat)
    : shape_([&] {
          std::vector<std::string> names;
          for (uint32_t index : columns) names.push_back(fields.at(index).name);
          return RecordShape(names);
      }()) {
    // The date and datetime constructors used in value() go through this pointer, so it must be
    // loaded before any record is read.
    if (PyDateTimeAPI == nullptr) {
        PyDateTime_IMPORT;
        if (PyDateTimeAPI == nullptr) throw py::error_already_set();
    }
    for (uint32_t index : columns) {
        const FieldDef& f = fields[index];
        Kind kind = Kind::Other;
        switch (f.type) {
            case 'C':
                kind = Kind::Text;
                break;
            case 'N':
                // `decimalsAsFloat` leaves N fields without decimals alone: they stay Integer
                // either way.
                kind = f.decimals == 0   ? Kind::Integer
                       : decimalsAsFloat ? Kind::Float
                                         : Kind::Decimal;
                break;
            case 'F':
                kind = Kind::Float;
                break;
            case 'D':
                kind = Kind::Date;
                break;
            case 'L':
                kind = Kind::Logical;
                break;
            case 'M':
                kind = Kind::Memo;
                break;
            case 'O':  // level 7's double is 8 bytes, an object's block number 10
                kind = f.length == 8 ? Kind::Double : Kind::Object;
                break;
            case 'I':
            case '+':
                kind = Kind::Binary32;
                break;
            case 'B':
                kind = f.length == 8 ? Kind::Double : Kind::Bytes;
                break;
            case 'Y':
                kind = Kind::Currency;
                break;
            case 'T':
            case '@':
                kind = Kind::DateTime;
                break;
            case 'V':
                kind = Kind::Memo;
                break;
            case 'G':
            case 'P':
            case 'Q':
                kind = Kind::Bytes;
                break;
        }
        // A C field of 20 bytes gets a cache and one of 40 does not, because ValueCache turns away
        // anything wider than kWidest.
        const bool cached = (kind == Kind::Text || kind == Kind::Decimal || kind == Kind::Date) &&
                            f.length <= ValueCache::kWidest;
        // caches_.size() is taken before the new cache is added, so it is the index of the entry
        // that the next line makes.
        columns_.push_back({index, kind, cached ? caches_.size() : kNoCache, f.nullable});
        if (cached) caches_.emplace_back();
        throughTable_ = throughTable_ || readsThroughTable(columns_.size() - 1);
    }
}

// Must agree with the cases of value() that call the table. A kind missing here would be read in
// record()'s first pass, and columns after it could then use a view whose buffer has moved.
bool RowReader::readsThroughTable(size_t column) const {
    const Kind kind = columns_[column].kind;
    return kind == Kind::Memo || kind == Kind::Bytes || kind == Kind::Object || kind == Kind::Other;
}

template <class Make>
PyObject* RowReader::shared(const Column& column, std::string_view stored, Make make) {
    // A cache that has given up is skipped without hashing the bytes.
    if (column.cache == kNoCache || !caches_[column.cache].active()) return make();
    ValueCache& cache = caches_[column.cache];
    // This lookup may be the one that ends the cache's trial and empties it; keep() then does
    // nothing and the made value is still returned.
    if (PyObject* found = cache.find(stored)) return found;
    PyObject* made = make();
    cache.keep(stored, made);
    return made;
}

// `column` counts the columns chosen for this reader, while the view and the table want the
// field's index in the table, hence c.field.
PyObject* RowReader::value(Table& table, RecordView& view, size_t column) {
    const Column& c = columns_[column];
    const uint32_t field = c.field;
    // Tested before the field's bytes are looked at, so a null field never reaches a conversion.
    if (c.nullable && view.isNull(field)) return Py_NewRef(Py_None);
    switch (c.kind) {
        case Kind::Text:
            // The key is the bytes as stored; view.text() runs only on a miss.
            return shared(c, view.bytes(field), [&] { return textValue(view.text(field)); });
        case Kind::Integer: {
            const std::optional<std::string_view> text = view.numberText(field);
            return text ? integerValue(*text) : Py_NewRef(Py_None);
        }
        case Kind::Decimal:
            // A blank number is cached too: None is kept for its bytes like any other value.
            return shared(c, view.bytes(field), [&] {
                const std::optional<std::string_view> text = view.numberText(field);
                return text ? decimalValue(*text) : Py_NewRef(Py_None);
            });
        case Kind::Float: {
            const std::optional<double> number = view.number(field);
            return number ? checked(PyFloat_FromDouble(*number)) : Py_NewRef(Py_None);
        }
        case Kind::Date:
            return shared(c, view.bytes(field), [&] {
                const Date d = view.date(field);
                if (d.blank()) return Py_NewRef(Py_None);
                return checked(PyDate_FromDate(d.year, d.month, d.day));
            });
        case Kind::Logical: {
            const std::optional<bool> flag = view.logical(field);
            if (!flag) return Py_NewRef(Py_None);
            return Py_NewRef(*flag ? Py_True : Py_False);
        }
        case Kind::Binary32: {
            const std::optional<int64_t> number = view.integer(field);
            return number ? checked(PyLong_FromLongLong(*number)) : Py_NewRef(Py_None);
        }
        case Kind::Double: {
            const std::optional<double> number = view.real(field);
            return number ? checked(PyFloat_FromDouble(*number)) : Py_NewRef(Py_None);
        }
        case Kind::Currency: {
            const std::optional<int64_t> units = view.currencyUnits(field);
            return units ? currencyValue(*units) : Py_NewRef(Py_None);
        }
        case Kind::DateTime: {
            const std::optional<DateTime> t = view.dateTime(field);
            if (!t) return Py_NewRef(Py_None);
            const uint32_t ms = t->millisecond;
            // 45296789 ms give 12 h, 34 min, 56 s and 789000 microseconds, the unit Python takes.
            return checked(PyDateTime_FromDateAndTime(t->date.year, t->date.month, t->date.day,
                                                      int(ms / 3600000), int(ms / 60000 % 60),
                                                      int(ms / 1000 % 60), int(ms % 1000 * 1000)));
        }
        case Kind::Memo:
            return textValue(table.getMemo(field));
        case Kind::Bytes: {
            const std::optional<std::vector<uint8_t>> bytes = table.getBytes(field);
            // No value gives None, whereas a value of no bytes gives an empty bytes object.
            if (!bytes) return Py_NewRef(Py_None);
            return checked(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes->data()),
                                                     Py_ssize_t(bytes->size())));
        }
        case Kind::Object: {
            const std::optional<Object> object = table.getObject(field);
            if (!object) return Py_NewRef(Py_None);
            // Only the object's bytes reach Python; its other contents are left behind.
            return checked(
                PyBytes_FromStringAndSize(reinterpret_cast<const char*>(object->bytes.data()),
                                          Py_ssize_t(object->bytes.size())));
        }
        case Kind::Other:
            return textValue(table.getString(field));
    }
    return Py_NewRef(Py_None);
}

py::object RowReader::record(Table& table, RecordView& view, uint32_t recno) {
    // Owned from here on, so a value that throws below also frees the half-filled record. The
    // deleted flag is read now, while the view is still fresh.
    auto out = py::reinterpret_steal<py::object>(
        checked(newRecord(shape_, Py_ssize_t(columns_.size()), recno, view.deleted())));
    // The fields in the record's buffer first: reading through the table may move it.
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!throughTable_ || !readsThroughTable(i)) {
            setRecordValue(out.ptr(), Py_ssize_t(i), value(table, view, i));
        }
    }
    // Each value goes to its own column's slot, so order is kept: for C, M and N columns, slots 0
    // and 2 are filled first and slot 1 here.
    if (throughTable_) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (readsThroughTable(i))
                setRecordValue(out.ptr(), Py_ssize_t(i), value(table, view, i));
        }
    }
    return out;
}

}  // namespace zephdbf::python
