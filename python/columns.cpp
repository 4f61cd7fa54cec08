#include "python/columns.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "python/values.h"

namespace zephdbf::python {
namespace {

constexpr int64_t kBlankDay = std::numeric_limits<int64_t>::min();  // NaT as datetime64

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysSinceEpoch(const Date& d) {
    const int64_t y = d.year - (d.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The values of one field gathered record by record, then handed over as one object.
class Column {
  public:
    Column(const FieldDef& field, uint32_t index) : field_(field), index_(index) {}

    void add(Table& table) {
        switch (field_.type) {
            case 'N':
            case 'F': {
                std::optional<double> v = table.getNumber(index_);
                numbers_.push_back(v ? *v : std::nan(""));
                blanks_ = blanks_ || !v;
                return;
            }
            case 'D': {
                Date d = table.getDate(index_);
                days_.push_back(d.blank() ? kBlankDay : daysSinceEpoch(d));
                return;
            }
            default:
                objects_.append(fieldValue(table, index_));
        }
    }

    py::object result() const {
        switch (field_.type) {
            case 'N':
            case 'F':
                if (field_.type == 'N' && field_.decimals == 0 && !blanks_) {
                    py::array_t<int64_t> out(numbers_.size());
                    auto w = out.mutable_unchecked<1>();
                    for (size_t i = 0; i < numbers_.size(); ++i) w(i) = int64_t(numbers_[i]);
                    return out;
                }
                return py::array_t<double>(numbers_.size(), numbers_.data());
            case 'D':
                return py::array_t<int64_t>(days_.size(), days_.data());
            default:
                return objects_;
        }
    }

  private:
    FieldDef field_;
    uint32_t index_;
    std::vector<double> numbers_;
    std::vector<int64_t> days_;
    bool blanks_ = false;
    py::list objects_;
};

// NaN, NaT and None stand for a blank.
bool isMissing(py::handle value) {
    if (value.is_none()) return true;
    if (py::isinstance<py::float_>(value)) return std::isnan(value.cast<double>());
    if (py::isinstance<py::str>(value) || py::isinstance<py::int_>(value)) return false;
    return value.attr("__ne__")(value).cast<py::object>().equal(py::bool_(true));
}

}  // namespace

py::dict columnArrays(Table& table, const std::vector<uint32_t>& columns,
                      const zdbf::Expression* where) {
    std::vector<Column> gathered;
    for (uint32_t index : columns) gathered.emplace_back(table.fields()[index], index);
    std::vector<int64_t> recnos;
    for (table.goTop(); !table.eof(); table.skip()) {
        if (where && !where->matches(table)) continue;
        recnos.push_back(table.recno());
        for (Column& c : gathered) c.add(table);
    }
    py::dict out;
    out["_recno"] = py::array_t<int64_t>(recnos.size(), recnos.data());
    for (size_t i = 0; i < columns.size(); ++i) {
        out[py::str(table.fields()[columns[i]].name)] = gathered[i].result();
    }
    return out;
}

void appendColumns(Table& table, const std::vector<std::string>& names, const py::list& columns) {
    if (names.size() != columns.size()) throw py::value_error("one column per name");
    std::vector<uint32_t> fields;
    for (const std::string& name : names) fields.push_back(table.index(name));
    std::vector<py::sequence> values;
    size_t rows = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        values.push_back(columns[i].cast<py::sequence>());
        if (i == 0) rows = values[0].size();
        if (values[i].size() != rows) throw py::value_error("the columns differ in length");
    }
    table.unit([&] {
        for (size_t r = 0; r < rows; ++r) {
            table.appendRecord([&](Table& t) {
                for (size_t i = 0; i < fields.size(); ++i) {
                    py::object v = values[i][r];
                    putFieldValue(t, fields[i], isMissing(v) ? py::none() : v);
                }
            });
        }
    });
    table.flush();
}

}  // namespace zephdbf::python
