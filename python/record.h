// The record type the package hands out: a C-level object with the values of one record,
// its number and deletion flag, and item and attribute access by field name. Records of one
// read share their field names, so making one costs an allocation and the values.
#ifndef ZEPHDBF_PYTHON_RECORD_H
#define ZEPHDBF_PYTHON_RECORD_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zephdbf::python {

namespace py = pybind11;

// The field names of the records of one read: in order, and for lookups that ignore case
// (the first of two names that differ only in case wins).
class RecordShape {
  public:
    explicit RecordShape(const std::vector<std::string>& names);
    RecordShape(py::dict positions, py::dict upper) : positions_(positions), upper_(upper) {}

    Py_ssize_t size() const { return PyDict_GET_SIZE(positions_.ptr()); }
    // name -> position, in order, and the names upper-cased -> position.
    PyObject* positions() const { return positions_.ptr(); }
    PyObject* upper() const { return upper_.ptr(); }

  private:
    py::dict positions_;
    py::dict upper_;
};

// A new record of `count` values, every one null: the caller fills each position once with
// setRecordValue before the record is seen by Python code.
PyObject* newRecord(const RecordShape& shape, Py_ssize_t count, uint32_t recno, bool deleted);
// Takes over the reference to `value`.
void setRecordValue(PyObject* record, Py_ssize_t position, PyObject* value);

// Adds the type to the module as "Record".
void addRecordType(py::module_& m);

}  // namespace zephdbf::python

#endif
