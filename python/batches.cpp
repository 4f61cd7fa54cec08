/*
 * Implements an iterator whose steps within a batch only index a list; Python's fetch is called
 * when the list is used up. batchesNext keeps the current list, the place in it and the start of
 * the batch to come, where 0 ends the iteration. The type is made from a spec on the heap, so its
 * instances own a reference to it, which the collector and the deallocator have to account for.
 */
#include "python/batches.h"

namespace zephdbf::python {
namespace {

struct BatchesObject {
    PyObject ob_base;
    PyObject* fetch;
    PyObject* items;  // the current batch, a list
    Py_ssize_t at;
    unsigned long next;  // where the next batch begins; 0 after the last
};

BatchesObject* asBatches(PyObject* o) {
    return reinterpret_cast<BatchesObject*>(o);
}

int batchesTraverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(asBatches(self)->fetch);
    Py_VISIT(asBatches(self)->items);
    Py_VISIT(Py_TYPE(self));
    return 0;
}

int batchesClear(PyObject* self) {
    Py_CLEAR(asBatches(self)->fetch);
    Py_CLEAR(asBatches(self)->items);
    return 0;
}

void batchesDealloc(PyObject* self) {
    // Untracked first, so that the collector cannot visit the object while its fields are being
    // dropped.
    PyObject_GC_UnTrack(self);
    batchesClear(self);
    // Read before tp_free, since the object's memory is gone after it; the reference to the type
    // is given back last.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* batchesNew(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"fetch", "start", nullptr};
    PyObject* fetch;
    unsigned long start;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Ok", const_cast<char**>(keywords), &fetch,
                                     &start)) {
        return nullptr;
    }
    auto* self = reinterpret_cast<BatchesObject*>(type->tp_alloc(type, 0));
    if (self == nullptr) return nullptr;
    self->fetch = Py_NewRef(fetch);
    self->items = nullptr;
    self->at = 0;
    self->next = start;
    return reinterpret_cast<PyObject*>(self);
}

PyObject* batchesNext(PyObject* self) {
    BatchesObject* b = asBatches(self);
    // A loop, because a batch may be empty without being the last: after ([], 50) the next turn
    // calls fetch(50).
    for (;;) {
        if (b->items != nullptr && b->at < PyList_GET_SIZE(b->items)) {
            return Py_NewRef(PyList_GET_ITEM(b->items, b->at++));
        }
        Py_CLEAR(b->items);
        // Null without an exception set tells Python that the iteration is over; a start of 0
        // therefore yields nothing.
        if (b->next == 0) return nullptr;
        PyObject* batch = PyObject_CallFunction(b->fetch, "k", b->next);
        if (batch == nullptr) return nullptr;
        PyObject* items;
        unsigned long next;
        if (!PyArg_ParseTuple(batch, "O!k", &PyList_Type, &items, &next)) {
            Py_DECREF(batch);
            return nullptr;
        }
        // The parsed list is borrowed from the pair, so it needs its own reference before the pair
        // is released.
        b->items = Py_NewRef(items);
        b->at = 0;
        b->next = next;
        Py_DECREF(batch);
    }
}

PyType_Slot batchesSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(batchesDealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(batchesTraverse)},
    {Py_tp_clear, reinterpret_cast<void*>(batchesClear)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(batchesNext)},
    {Py_tp_new, reinterpret_cast<void*>(batchesNew)},
    {0, nullptr},
};

PyType_Spec batchesSpec = {
    "zephdbf.Batches", int(sizeof(BatchesObject)), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    batchesSlots,
};

}  // namespace

void addBatchesType(py::module_& m) {
    PyObject* type = PyType_FromSpec(&batchesSpec);
    if (type == nullptr) throw py::error_already_set();
    m.attr("Batches") = py::reinterpret_steal<py::object>(type);
}

}  // namespace zephdbf::python
