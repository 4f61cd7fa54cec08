// Field values between a table's current record and Python objects.
#ifndef ZEPHDBF_PYTHON_VALUES_H
#define ZEPHDBF_PYTHON_VALUES_H

#include <pybind11/pybind11.h>

#include "zephdbf/zephdbf.hpp"

namespace zephdbf::python {

namespace py = pybind11;

// The Python types the package hands out, looked up once.
struct PythonTypes {
    py::object decimal;  // decimal.Decimal
    py::object date;     // datetime.date
    static const PythonTypes& get();
};

// The value of field `index` of the current record: str for C and M, int for N without
// decimals, decimal.Decimal for N with decimals, float for F, datetime.date for D, bool for
// L, bytes for O; None for a blank N, F, D, L or O.
py::object fieldValue(Table& table, uint32_t index);

// Puts a Python value into field `index` of the current record: None is a blank; str for
// C, M and as decimal text for N/F; int, float, decimal.Decimal for N and F; datetime.date
// (or "YYYY-MM-DD") for D; bool for L; bytes for O. A value the field cannot take raises.
void putFieldValue(Table& table, uint32_t index, py::handle value);

}  // namespace zephdbf::python

#endif
