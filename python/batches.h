// An iterator over items fetched in batches: the reads of a table hand out their records
// through it, so that moving to the next record costs no Python frame.
#ifndef ZEPHDBF_PYTHON_BATCHES_H
#define ZEPHDBF_PYTHON_BATCHES_H

#include <pybind11/pybind11.h>

namespace zephdbf::python {

namespace py = pybind11;

// Adds the type to the module as "Batches": Batches(fetch, start) yields the items of
// fetch(start), a (list, next) pair, then those of fetch(next), until next is 0.
void addBatchesType(py::module_& m);

}  // namespace zephdbf::python

#endif
