// Field values from Python objects into a table's current record: the writing half of the
// package's value conversions (rows.h has the reading half).
#ifndef ZEPHDBF_PYTHON_VALUES_H
#define ZEPHDBF_PYTHON_VALUES_H

#include <pybind11/pybind11.h>

#include "zephdbf/zephdbf.hpp"

namespace zephdbf::python {

namespace py = pybind11;

// The Python types the package hands out, looked up once.
struct PythonTypes {
    py::object decimal;  // decimal.Decimal
    // A context of the greatest precision and exponents: its create_decimal makes the same
    // Decimal of a text as the constructor does, exactly, at less cost.
    py::object createDecimal;
    py::object date;      // datetime.date
    py::object dateTime;  // datetime.datetime
    static const PythonTypes& get();
};

// Puts a Python value into field `index` of the current record: None is a blank (null in a
// nullable field); str for C, M and V, and as decimal text for N, F and Y; int, float,
// decimal.Decimal for N, F, Y and an eight-byte B; int for I; datetime.date (or
// "YYYY-MM-DD") for D; datetime.datetime (a date is its midnight, or ISO text) for T; bool
// for L; bytes for O, G, P, Q and a B in the memo file. A value the field cannot take raises.
void putFieldValue(Table& table, uint32_t index, py::handle value);

}  // namespace zephdbf::python

#endif
