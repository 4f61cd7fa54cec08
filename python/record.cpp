/*
 * Builds the Python type for one record directly on the C API, as a single allocation holding a
 * header and the values. addRecordType has to run first, since it sets the type that newRecord
 * allocates from; newRecord then makes a record with empty slots and setRecordValue fills them.
 * Access by name goes through two dicts shared between records, which map a name to a position,
 * and the position picks the slot. Records made from Python, as when unpickling, take the same
 * route through recordNew.
 */
#include "python/record.h"

#include <structmember.h>

#include <cstddef>

namespace zephdbf::python {
namespace {

// A variable-size object: the values follow the header, like a tuple's. The values are
// str, int, Decimal, float, date, bool, bytes or None, which never refer back to a record,
// so the type needs no cycle collection (and allocation stays cheap).
struct RecordObject {
    PyVarObject ob_base;
    PyObject* positions;  // the shape's dicts, shared by the records of one read
    PyObject* upper;
    unsigned int recno;
    char deleted;
    // Declared with one element but allocated with as many as the record has values; Py_SIZE holds
    // that number.
    PyObject* values[1];
};

// Null until addRecordType has run; allocation and comparison depend on it.
PyTypeObject* recordType = nullptr;

RecordObject* asRecord(PyObject* o) {
    return reinterpret_cast<RecordObject*>(o);
}

// Gives a new reference. PyLong_AsSsize_t returns -1 with an error set when it fails, so that case
// enters the same branch and keeps its own error; otherwise the position lies outside the values
// and IndexError is set.
PyObject* valueAt(RecordObject* r, PyObject* position) {
    const Py_ssize_t i = PyLong_AsSsize_t(position);
    if (i < 0 || i >= Py_SIZE(r)) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_IndexError, "record index out of range");
        return nullptr;
    }
    return Py_NewRef(r->values[i]);
}

// The position of field `name`: as written, else upper-cased; null without an error set
// when the record has no such field.
PyObject* positionOf(RecordObject* r, PyObject* name) {
    PyObject* position = PyDict_GetItemWithError(r->positions, name);
    if (position != nullptr || PyErr_Occurred()) return position;
    position = PyDict_GetItemWithError(r->upper, name);
    if (position != nullptr || PyErr_Occurred()) return position;
    PyObject* upper = PyObject_CallMethod(name, "upper", nullptr);
    if (upper == nullptr) return nullptr;
    position = PyDict_GetItemWithError(r->upper, upper);
    // Releasing the upper-cased key does not touch `position`, which belongs to the dict.
    Py_DECREF(upper);
    return position;
}

// Slots may still be null when a record is dropped before it was filled, hence Py_XDECREF. An
// instance of a heap type owns a reference to its type: the type is read before the memory is
// freed and released after.
void recordDealloc(PyObject* self) {
    RecordObject* r = asRecord(self);
    for (Py_ssize_t i = 0; i < Py_SIZE(r); ++i) Py_XDECREF(r->values[i]);
    Py_XDECREF(r->positions);
    Py_XDECREF(r->upper);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// Whether `name` begins as the type's own attributes do (rec.values, rec.recno, __class__).
bool startsLowerCase(PyObject* name) {
    if (PyUnicode_GET_LENGTH(name) == 0) return false;
    const Py_UCS4 first = PyUnicode_READ_CHAR(name, 0);
    return (first >= 'a' && first <= 'z') || first == '_';
}

// Declared ahead because calledPerRecord needs the table, while the table needs the functions
// defined further down.
extern PyMethodDef recordMethods[];
constexpr int kCalledPerRecord = 3;  // keys, values and items lead the table of methods

// rec.values() and its kin are called once a record in many loops, and a type with its own
// attribute lookup gets no help from the interpreter there: their bound methods are made
// straight from the table of methods, found by the name's identity (names in code are
// interned), without the search of the type that would find the same.
PyObject* calledPerRecord(PyObject* self, PyObject* name) {
    static PyObject* const names[kCalledPerRecord] = {
        PyUnicode_InternFromString(recordMethods[0].ml_name),
        PyUnicode_InternFromString(recordMethods[1].ml_name),
        PyUnicode_InternFromString(recordMethods[2].ml_name),
    };
    for (int i = 0; i < kCalledPerRecord; ++i) {
        // An equal name that is a different string object misses here and returns null without an
        // error; the generic lookup then finds the same method, only slower.
        if (name == names[i]) return PyCFunction_NewEx(&recordMethods[i], self, nullptr);
    }
    return nullptr;
}

PyObject* recordGetattr(PyObject* self, PyObject* name) {
    RecordObject* r = asRecord(self);
    if (PyObject* method = calledPerRecord(self, name)) return method;
    // Field names are upper case, and none of the type's own attributes is: rec.NAME is a
    // field without trying the attributes first, and rec.values an attribute without trying
    // the fields first.
    if (PyUnicode_CheckExact(name) && !startsLowerCase(name)) {
        // The name is looked up as written in the upper-cased names. A miss is no error yet: the
        // generic lookup and then positionOf still get their turn.
        PyObject* position = PyDict_GetItemWithError(r->upper, name);
        if (position != nullptr) return valueAt(r, position);
        if (PyErr_Occurred()) return nullptr;
    }
    // Errors other than AttributeError are passed on. For rec.name with a field NAME, this lookup
    // fails and positionOf finds the field by upper-casing. A field called "values" is hidden by
    // the method here but can be read as rec["values"].
    PyObject* found = PyObject_GenericGetAttr(self, name);
    if (found != nullptr || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
    // The old error must go first, since positionOf and the check below take any pending error for
    // a failed lookup.
    PyErr_Clear();
    PyObject* position = PyUnicode_Check(name) ? positionOf(r, name) : nullptr;
    if (position != nullptr) return valueAt(r, position);
    if (!PyErr_Occurred()) PyErr_SetObject(PyExc_AttributeError, name);
    return nullptr;
}

PyObject* valuesTuple(RecordObject* r) {
    PyObject* out = PyTuple_New(Py_SIZE(r));
    if (out == nullptr) return nullptr;
    // PyTuple_SET_ITEM takes over a reference, so each value gets a new one for the tuple.
    for (Py_ssize_t i = 0; i < Py_SIZE(r); ++i) PyTuple_SET_ITEM(out, i, Py_NewRef(r->values[i]));
    return out;
}

// rec["NAME"] (any case), rec[0], rec[-1], rec[1:3].
PyObject* recordSubscript(PyObject* self, PyObject* key) {
    RecordObject* r = asRecord(self);
    if (PyUnicode_Check(key)) {
        PyObject* position = positionOf(r, key);
        if (position != nullptr) return valueAt(r, position);
        if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key);
        return nullptr;
    }
    if (PyIndex_Check(key)) {
        Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
        // -1 is both a valid index and the sign of an error, so only a pending error tells them
        // apart.
        if (i == -1 && PyErr_Occurred()) return nullptr;
        // With 3 values, -1 becomes 2, while -4 becomes -1 and is refused below.
        if (i < 0) i += Py_SIZE(r);
        if (i < 0 || i >= Py_SIZE(r)) {
            PyErr_SetString(PyExc_IndexError, "record index out of range");
            return nullptr;
        }
        return Py_NewRef(r->values[i]);
    }
    if (PySlice_Check(key)) {
        // Slicing a temporary tuple leaves steps and bounds to Python's own rules; the result is a
        // plain tuple, not a record.
        PyObject* all = valuesTuple(r);
        if (all == nullptr) return nullptr;
        PyObject* part = PyObject_GetItem(all, key);
        Py_DECREF(all);
        return part;
    }
    PyErr_Format(PyExc_TypeError, "a record is indexed by field name or position, not %s",
                 Py_TYPE(key)->tp_name);
    return nullptr;
}

// Counts values, not names. With fields A, B and A again it is 3, while iteration, keys() and
// items() give only A and B.
Py_ssize_t recordLength(PyObject* self) {
    return Py_SIZE(self);
}

// Iterates over the names, as a dict does, in field order.
PyObject* recordIter(PyObject* self) {
    return PyObject_GetIter(asRecord(self)->positions);
}

PyObject* recordDict(RecordObject* r) {
    PyObject* out = PyDict_New();
    if (out == nullptr) return nullptr;
    Py_ssize_t at = 0;
    PyObject *name, *position;
    while (PyDict_Next(r->positions, &at, &name, &position)) {
        PyObject* value = valueAt(r, position);
        // `value` is null when valueAt failed, hence Py_XDECREF on the way out. PyDict_SetItem
        // takes its own reference, so ours is released in either case.
        if (value == nullptr || PyDict_SetItem(out, name, value) < 0) {
            Py_XDECREF(value);
            Py_DECREF(out);
            return nullptr;
        }
        Py_DECREF(value);
    }
    return out;
}

// Equal records have the same number and the same values under the same names.
PyObject* recordCompare(PyObject* self, PyObject* other, int op) {
    // For an ordering or another type Python is left to try the other operand; == then ends as
    // false and < as a TypeError.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, recordType)) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    RecordObject* a = asRecord(self);
    RecordObject* b = asRecord(other);
    int equal = a->recno == b->recno;
    // The dicts are built only when the numbers agree. As dicts they compare without regard to the
    // order of the fields, and the deletion flag takes no part.
    if (equal) {
        PyObject* left = recordDict(a);
        PyObject* right = left ? recordDict(b) : nullptr;
        // -1 stands for a failure in building either dict or in comparing them, so one test after
        // the clean-up covers all three.
        equal = right ? PyObject_RichCompareBool(left, right, Py_EQ) : -1;
        Py_XDECREF(left);
        Py_XDECREF(right);
        if (equal < 0) return nullptr;
    }
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

PyObject* recordRepr(PyObject* self) {
    RecordObject* r = asRecord(self);
    PyObject* values = recordDict(r);
    if (values == nullptr) return nullptr;
    // For example <Record 7 deleted {'NAME': 'x'}>.
    PyObject* out =
        PyUnicode_FromFormat("<Record %u%s %R>", r->recno, r->deleted ? " deleted" : "", values);
    Py_DECREF(values);
    return out;
}

PyObject* recordKeys(PyObject* self, PyObject*) {
    return PyObject_CallMethod(asRecord(self)->positions, "keys", nullptr);
}

PyObject* recordValues(PyObject* self, PyObject*) {
    RecordObject* r = asRecord(self);
    PyObject* out = PyList_New(Py_SIZE(r));
    if (out == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < Py_SIZE(r); ++i) PyList_SET_ITEM(out, i, Py_NewRef(r->values[i]));
    return out;
}

PyObject* recordItems(PyObject* self, PyObject*) {
    RecordObject* r = asRecord(self);
    // Grown by appending, because there can be fewer names than values when a name repeats.
    PyObject* out = PyList_New(0);
    if (out == nullptr) return nullptr;
    Py_ssize_t at = 0;
    PyObject *name, *position;
    while (PyDict_Next(r->positions, &at, &name, &position)) {
        PyObject* value = valueAt(r, position);
        PyObject* pair = value ? PyTuple_Pack(2, name, value) : nullptr;
        // The pair holds its own reference by now, or was not made; either way this one is done
        // with.
        Py_XDECREF(value);
        if (pair == nullptr || PyList_Append(out, pair) < 0) {
            Py_XDECREF(pair);
            Py_DECREF(out);
            return nullptr;
        }
        Py_DECREF(pair);
    }
    return out;
}

// Pickles as Record(recno, deleted, values, names).
PyObject* recordReduce(PyObject* self, PyObject*) {
    RecordObject* r = asRecord(self);
    PyObject* values = valuesTuple(r);
    PyObject* names = values ? PySequence_Tuple(r->positions) : nullptr;
    // The pair of callable and arguments that pickle expects: loading calls the type again, which
    // reaches recordNew, and the upper-cased names are worked out anew there. A null from an
    // earlier step passes through with its error set.
    PyObject* out = names ? Py_BuildValue("O(IOOO)", Py_TYPE(self), r->recno,
                                          r->deleted ? Py_True : Py_False, values, names)
                          : nullptr;
    Py_XDECREF(values);
    Py_XDECREF(names);
    return out;
}

// Record(recno, deleted, values, names): `names` a sequence of field names, one per value,
// or a dict of name -> position.
PyObject* recordNew(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"recno", "deleted", "values", "names", nullptr};
    unsigned int recno = 0;
    int deleted = 0;
    PyObject *values, *names;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "IpOO", const_cast<char**>(keywords), &recno,
                                     &deleted, &values, &names)) {
        return nullptr;
    }
    // C++ exceptions must not escape into the interpreter that called this function, so the
    // handlers below turn them into Python errors and a null result.
    try {
        py::tuple items = py::tuple(py::reinterpret_borrow<py::object>(values));
        py::dict positions, upper;
        if (PyDict_Check(names)) {
            // Copied, so that later changes to the caller's dict do not reach the record.
            positions = py::reinterpret_borrow<py::dict>(names).attr("copy")();
        } else {
            Py_ssize_t i = 0;
            for (py::handle name : py::reinterpret_borrow<py::iterable>(names)) {
                // A repeated name keeps its first position, but the count goes on so that later
                // names stay level with their values.
                if (!positions.contains(name)) positions[name] = i;
                ++i;
            }
        }
        for (auto [name, position] : positions) {
            const Py_ssize_t at = position.cast<Py_ssize_t>();
            // Two values allow only positions 0 and 1; valueAt would otherwise fail later, at the
            // time of access.
            if (at < 0 || at >= Py_ssize_t(items.size())) {
                throw py::value_error("the names and values of a record differ");
            }
            py::object key = name.attr("upper")();
            if (!upper.contains(key)) upper[key] = position;
        }
        RecordShape shape(positions, upper);
        PyObject* record = newRecord(shape, Py_ssize_t(items.size()), recno, deleted != 0);
        if (record == nullptr) return nullptr;
        for (size_t i = 0; i < items.size(); ++i) {
            // The tuple keeps its reference, and release() passes a second one to the record
            // without dropping it.
            setRecordValue(record, Py_ssize_t(i), py::object(items[i]).release().ptr());
        }
        return record;
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    } catch (const py::cast_error& e) {
        PyErr_SetString(PyExc_TypeError, e.what());
        return nullptr;
    } catch (const py::builtin_exception& e) {
        e.set_error();
        return nullptr;
    }
}

PyMethodDef recordMethods[] = {
    // the first kCalledPerRecord: see calledPerRecord
    {"keys", recordKeys, METH_NOARGS, "The field names."},
    {"values", recordValues, METH_NOARGS, "The values, as a list."},
    {"items", recordItems, METH_NOARGS, "(name, value) pairs, as a list."},
    {"__reduce__", recordReduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The type codes must match the C types in RecordObject, as values are read straight from these
// offsets. Being lower case, they leave fields of the same name reachable: rec.recno is the record
// number, rec.RECNO a field.
PyMemberDef recordMembers[] = {
    {"recno", T_UINT, offsetof(RecordObject, recno), READONLY, "The record number."},
    {"deleted", T_BOOL, offsetof(RecordObject, deleted), READONLY,
     "Whether the record is marked deleted."},
    {nullptr, 0, 0, 0, nullptr},
};

const char recordDoc[] =
    "One record: values by attribute (rec.NAME) and by name or position (rec['NAME'], "
    "rec[0]) -- names in any case -- dict(rec), rec.recno and rec.deleted.";

// Equality goes by content and hashing is refused, so a record cannot be a dict key or a member of
// a set.
PyType_Slot recordSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(recordDealloc)},
    {Py_tp_getattro, reinterpret_cast<void*>(recordGetattr)},
    {Py_mp_subscript, reinterpret_cast<void*>(recordSubscript)},
    {Py_mp_length, reinterpret_cast<void*>(recordLength)},
    {Py_tp_iter, reinterpret_cast<void*>(recordIter)},
    {Py_tp_richcompare, reinterpret_cast<void*>(recordCompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {Py_tp_repr, reinterpret_cast<void*>(recordRepr)},
    {Py_tp_methods, recordMethods},
    {Py_tp_members, recordMembers},
    {Py_tp_new, reinterpret_cast<void*>(recordNew)},
    {Py_tp_doc, const_cast<char*>(recordDoc)},
    {0, nullptr},
};

// The fixed part ends where the values begin, and each value adds one pointer. On a usual 64-bit
// build that is 48 bytes, so a record of 3 values takes 72.
PyType_Spec recordSpec = {
    "zephdbf.Record",
    int(offsetof(RecordObject, values)),
    int(sizeof(PyObject*)),
    Py_TPFLAGS_DEFAULT,
    recordSlots,
};

}  // namespace

RecordShape::RecordShape(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        py::str name(names[i]);
        // The index counts every name, repeated or not. "Name" and "NAME" give positions 0 and 1
        // here, but the upper-cased dict has only NAME with 0.
        if (!positions_.contains(name)) positions_[name] = i;
        py::object key = name.attr("upper")();
        if (!upper_.contains(key)) upper_[key] = i;
    }
}

PyObject* newRecord(const RecordShape& shape, Py_ssize_t count, uint32_t recno, bool deleted) {
    RecordObject* r = PyObject_NewVar(RecordObject, recordType, count);
    if (r == nullptr) return nullptr;
    // The record holds its own references to the dicts, so it may outlive the shape.
    r->positions = Py_NewRef(shape.positions());
    r->upper = Py_NewRef(shape.upper());
    r->recno = recno;
    r->deleted = deleted ? 1 : 0;
    // The allocation does not clear the slots, and recordDealloc must find null in those never
    // filled.
    for (Py_ssize_t i = 0; i < count; ++i) r->values[i] = nullptr;
    return reinterpret_cast<PyObject*>(r);
}

void setRecordValue(PyObject* record, Py_ssize_t position, PyObject* value) {
    // Neither checks the position nor releases an earlier value: it must be below the record's
    // count, and a second fill would leak the first value.
    asRecord(record)->values[position] = value;
}

void addRecordType(py::module_& m) {
    PyObject* type = PyType_FromSpec(&recordSpec);
    if (type == nullptr) throw py::error_already_set();
    recordType = reinterpret_cast<PyTypeObject*>(type);
    m.attr("Record") = py::reinterpret_steal<py::object>(type);
    // The reference from PyType_FromSpec went to the temporary object above. This one keeps
    // recordType valid even if the module attribute is deleted.
    Py_INCREF(type);  // kept for the module's life, as recordType
}

}  // namespace zephdbf::python
