// The column-wise paths: a table's records as one array or list per field (for pandas), and
// rows appended from one sequence per field. The conversion runs here, not in a Python loop.
#ifndef ZEPHDBF_PYTHON_COLUMNS_H
#define ZEPHDBF_PYTHON_COLUMNS_H

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "cli/expression.h"
#include "zephdbf/zephdbf.hpp"

namespace zephdbf::python {

namespace py = pybind11;

// The records (deleted ones as the runtime shows them) that match `where` (all when null),
// as a dict: "_recno" a numpy int64 array, then per field, in the order asked: C and M a list
// of str; N and F a numpy float64 array with NaN for blanks, or int64 for N without decimals
// when no value is blank; D a numpy int64 array of days since 1970-01-01 with the smallest
// int64 for blanks (the Python side views it as datetime64[D], blanks NaT); L a list of
// True/False/None; O a list of bytes or None.
py::dict columnArrays(Table& table, const std::vector<uint32_t>& columns,
                      const zdbf::Expression* where);

// Appends one record per row: `columns` holds one sequence per name, all of one length.
// None, NaN and NaT are blanks. All or nothing: when a value or a write fails, the table is
// as before (exclusive use) and the error is raised. The table is flushed at the end.
void appendColumns(Table& table, const std::vector<std::string>& names, const py::list& columns);

}  // namespace zephdbf::python

#endif
