/*
 * Turns records into numpy arrays, one for each field, and columns of Python values back into
 * records. Reading goes over the table once: each Column gathers its values in a vector chosen by
 * the field's type, and an int64 column may change to float64 on the way. One RowReader serves all
 * columns and tells which of them must be read through the table; those come last for each record.
 * Dates leave as int64 day counts. Writing checks the shape of the input first, then appends row
 * by row within one unit of the table.
 */
#include "python/columns.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "python/rows.h"
#include "python/values.h"

namespace zephdbf::python {
namespace {

constexpr int64_t kBlankDay = std::numeric_limits<int64_t>::min();  // NaT as datetime64

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysSinceEpoch(const Date& d) {
    // Years are counted from March, so that a leap day is the last day of its year; January and
    // February belong to the year before. 1970-01-01 gives y = 1969, era 4, yearOfEra 369,
    // dayOfYear 306 and dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
    const int64_t y = d.year - (d.month <= 2 ? 1 : 0);
    // Integer division cuts toward zero; the 399 makes it round down for negative years, so y = -1
    // falls in era -1 with yearOfEra 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    // The fraction gives the days before a month, with March as month 0: April gives 155 / 5 = 31,
    // May 308 / 5 = 61.
    const int64_t dayOfYear = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Takes over references to Python objects and gives back those it still holds.
class OwnedObjects {
  public:
    OwnedObjects() = default;
    OwnedObjects(const OwnedObjects&) = delete;
    OwnedObjects& operator=(const OwnedObjects&) = delete;
    // Columns are moved when their vector grows. The source must end up empty, or both destructors
    // would give back the same references.
    OwnedObjects(OwnedObjects&& other) noexcept : objects_(std::move(other.objects_)) {
        other.objects_.clear();
    }
    ~OwnedObjects() {
        for (PyObject* o : objects_) Py_DECREF(o);
    }
    void reserve(size_t n) { objects_.reserve(n); }
    // The reference is taken over even when the vector cannot grow: it is dropped before the
    // exception goes on, so the caller never has to release it.
    void push(PyObject* o) {
        try {
            objects_.push_back(o);
        } catch (...) {
            Py_DECREF(o);
            throw;
        }
    }
    // A numpy object array that takes over every reference.
    py::array release() {
        py::array out(py::dtype("O"), std::vector<py::ssize_t>{py::ssize_t(objects_.size())});
        auto** slots = static_cast<PyObject**>(out.mutable_data());
        for (size_t i = 0; i < objects_.size(); ++i) {
            Py_XDECREF(slots[i]);  // what numpy put there, if anything
            slots[i] = objects_[i];
        }
        // The array owns the references now; left in the vector, they would be released a second
        // time by the destructor.
        objects_.clear();
        return out;
    }

  private:
    std::vector<PyObject*> objects_;
};

// The values of one field gathered record by record, then handed over as one array.
class Column {
  public:
    Column(const FieldDef& field, uint32_t index, size_t position, RowReader& reader)
        : index_(index),
          position_(position),
          throughTable_(reader.readsThroughTable(position)),
          nullable_(field.nullable) {
        // Types without a case here keep the default kind, Objects, whose values the reader makes.
        switch (field.type) {
            case 'N':
                kind_ = field.decimals == 0 ? Kind::Whole : Kind::Number;
                break;
            case 'F':
                kind_ = Kind::Number;
                break;
            case 'D':
                kind_ = Kind::Date;
                break;
            case 'L':
                kind_ = Kind::Logical;
                break;
        }
    }

    // Room for `n` values (the records a read without a filter visits).
    void reserve(size_t n) {
        switch (kind_) {
            case Kind::Whole:
                wholes_.reserve(n);
                break;
            case Kind::Number:
                numbers_.reserve(n);
                break;
            case Kind::Date:
                days_.reserve(n);
                break;
            case Kind::Logical:
                flags_.reserve(n);
                break;
            case Kind::Objects:
                objects_.reserve(n);
                break;
        }
    }

    // Whether the values are read through the table rather than from the record's buffer.
    bool throughTable() const { return throughTable_; }

    // Adds exactly one value for the record, whatever the kind, so that all columns stay equally
    // long. Object columns skip the null test here and leave the value to the reader.
    void add(Table& table, RecordView& view, RowReader& reader) {
        if (nullable_ && kind_ != Kind::Objects && view.isNull(index_)) {
            addNull();
            return;
        }
        switch (kind_) {
            case Kind::Whole:
                // When the value does not fit, addWhole has already changed the column to float64
                // and stored nothing; the fall through then stores this same record's value as a
                // double.
                if (addWhole(view)) return;
                [[fallthrough]];
            case Kind::Number: {
                std::optional<double> v = view.number(index_);
                numbers_.push_back(v ? *v : std::nan(""));
                return;
            }
            case Kind::Date: {
                Date d = view.date(index_);
                days_.push_back(d.blank() ? kBlankDay : daysSinceEpoch(d));
                return;
            }
            case Kind::Logical: {
                std::optional<bool> v = view.logical(index_);
                flags_.push_back(v ? int8_t(*v) : kBlankFlag);
                blanks_ = blanks_ || !v;
                return;
            }
            case Kind::Objects:
                objects_.push(reader.value(table, view, position_));
                return;
        }
    }

    // The typed arrays copy their vectors, so they outlive the Column. An object column hands its
    // references over instead, so its result can be taken only once.
    py::object result() {
        switch (kind_) {
            case Kind::Whole:
                return py::array_t<int64_t>(py::ssize_t(wholes_.size()), wholes_.data());
            case Kind::Number:
                return py::array_t<double>(py::ssize_t(numbers_.size()), numbers_.data());
            case Kind::Date:
                return py::array_t<int64_t>(py::ssize_t(days_.size()), days_.data());
            case Kind::Logical:
                return logicals();
            case Kind::Objects:
                return objects_.release();
        }
        return py::none();
    }

  private:
    enum class Kind : uint8_t { Whole, Number, Date, Logical, Objects };
    static constexpr int8_t kBlankFlag = -1;

    // A field without decimals stays int64 while every value is a whole number that fits;
    // from the first that is not (a blank among them), the column is float64.
    bool addWhole(RecordView& view) {
        const std::optional<std::string_view> text = view.numberText(index_);
        const std::optional<int64_t> value = text ? wholeNumber(*text) : std::nullopt;
        if (value) {
            wholes_.push_back(*value);
            return true;
        }
        // With 3 and 7 gathered and a blank next, the column becomes 3.0, 7.0, and the caller adds
        // NaN.
        becomeNumbers();
        return false;
    }

    void becomeNumbers() {
        // The change is for good: later values go straight to the Number case, even whole ones.
        kind_ = Kind::Number;
        // Keeps the room reserved for the whole read, not just for the values so far.
        numbers_.reserve(wholes_.capacity());
        numbers_.assign(wholes_.begin(), wholes_.end());
        wholes_ = {};
    }

    // A field its null flag marks: a blank of the column's kind.
    void addNull() {
        switch (kind_) {
            case Kind::Whole:
                // int64 has no value for a blank, so the column changes to float64 before the NaN
                // is added.
                becomeNumbers();
                [[fallthrough]];
            case Kind::Number:
                numbers_.push_back(std::nan(""));
                return;
            case Kind::Date:
                days_.push_back(kBlankDay);
                return;
            case Kind::Logical:
                flags_.push_back(kBlankFlag);
                blanks_ = true;
                return;
            case Kind::Objects:
                return;
        }
    }

    // bool without blanks, else objects True/False/None.
    py::object logicals() const {
        // A numpy bool has no third state, so a single blank turns the whole column into objects:
        // flags 1, 0, -1 become True, False, None.
        if (!blanks_) {
            py::array_t<bool> out(py::ssize_t(flags_.size()));
            bool* w = out.mutable_data();
            for (size_t i = 0; i < flags_.size(); ++i) w[i] = flags_[i] == 1;
            return out;
        }
        OwnedObjects objects;
        for (int8_t f : flags_) {
            objects.push(Py_NewRef(f == kBlankFlag ? Py_None : f == 1 ? Py_True : Py_False));
        }
        return objects.release();
    }

    uint32_t index_;   // the field's index in the table
    size_t position_;  // the column's position in the reader
    bool throughTable_;
    bool nullable_;
    Kind kind_ = Kind::Objects;
    std::vector<int64_t> wholes_;
    std::vector<double> numbers_;
    std::vector<int64_t> days_;
    std::vector<int8_t> flags_;
    bool blanks_ = false;
    OwnedObjects objects_;
};

// NaN, NaT and None stand for a blank.
bool isMissing(py::handle value) {
    if (value.is_none()) return true;
    if (py::isinstance<py::float_>(value)) return std::isnan(value.cast<double>());
    // Strings and integers equal themselves, so they are spared the slower attribute call below.
    if (py::isinstance<py::str>(value) || py::isinstance<py::int_>(value)) return false;
    // NaT and numpy's own NaN differ from themselves, which ordinary values do not.
    return value.attr("__ne__")(value).cast<py::object>().equal(py::bool_(true));
}

}  // namespace

// Gives a dict with "_recno" first and then an array for each column, in the order asked for.
// Position i of an array belongs to the record number at position i of "_recno".
py::dict columnArrays(Table& table, const std::vector<uint32_t>& columns,
                      const zdbf::Expression* where) {
    RowReader reader(table.fields(), columns);
    std::vector<Column> gathered;
    for (size_t i = 0; i < columns.size(); ++i) {
        gathered.emplace_back(table.fields().at(columns[i]), columns[i], i, reader);
    }
    std::vector<int64_t> recnos;
    // With a filter the number of matches is not known beforehand, so the vectors grow as needed.
    if (!where) {
        const uint32_t count = table.count();
        recnos.reserve(count);
        for (Column& c : gathered) c.reserve(count);
    }
    table.forEach([&](RecordView& current) {
        RecordView* view = &current;
        RecordView matched;
        if (where) {
            if (!where->matches(table)) return true;
            // The filter is evaluated on the table, not on the view passed in, so the view is
            // taken anew after it.
            matched = table.view();
            view = &matched;
        }
        recnos.push_back(view->recno());
        // The fields in the record's buffer first: reading through the table may move it.
        for (Column& c : gathered) {
            if (!c.throughTable()) c.add(table, *view, reader);
        }
        for (Column& c : gathered) {
            if (c.throughTable()) c.add(table, *view, reader);
        }
        return true;
    });
    py::dict out;
    out["_recno"] = py::array_t<int64_t>(py::ssize_t(recnos.size()), recnos.data());
    for (size_t i = 0; i < columns.size(); ++i) {
        out[py::str(table.fields()[columns[i]].name)] = gathered[i].result();
    }
    return out;
}

// Names, the number of columns and their lengths are checked before the unit begins, so a mismatch
// throws before any record is appended.
void appendColumns(Table& table, const std::vector<std::string>& names, const py::list& columns) {
    if (names.size() != columns.size()) throw py::value_error("one column per name");
    std::vector<uint32_t> fields;
    for (const std::string& name : names) fields.push_back(table.index(name));
    std::vector<py::sequence> values;
    size_t rows = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        values.push_back(columns[i].cast<py::sequence>());
        // The first column sets the row count the others must match; without columns it stays 0
        // and no record is appended.
        if (i == 0) rows = values[0].size();
        if (values[i].size() != rows) throw py::value_error("the columns differ in length");
    }
    table.unit([&] {
        for (size_t r = 0; r < rows; ++r) {
            // Row r takes item r of every column: [1, 2] and ["a", "b"] give the records (1, "a")
            // and (2, "b").
            table.appendRecord([&](Table& t) {
                for (size_t i = 0; i < fields.size(); ++i) {
                    py::object v = values[i][r];
                    // Every form of a missing value becomes None, so putFieldValue has one kind of
                    // blank to deal with.
                    putFieldValue(t, fields[i], isMissing(v) ? py::none() : v);
                }
            });
        }
    });
    // Reached only when the unit ended without an exception.
    table.flush();
}

}  // namespace zephdbf::python
