// The native half of the Python package: tables, records, locks, maintenance and the
// column-wise paths of to_pandas and from_pandas. The Python half (zephdbf/__init__.py)
// keeps the batching of reads, warnings and the pandas glue.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/expression.h"
#include "python/batches.h"
#include "python/columns.h"
#include "python/record.h"
#include "python/rows.h"
#include "python/values.h"
#include "table/format/header.h"
#include "zephdbf/zephdbf.hpp"

namespace zephdbf::python {
namespace {

// One runtime (the loaded driver) serves every table of the process; it keeps the
// library's warnings until the Python side takes them.
std::mutex runtimeGuard;
// Weak, so this variable does not keep the runtime alive by itself: the shared pointers held by
// the tables do, and lock() gives null once the last of them is gone.
std::weak_ptr<Runtime> keptRuntime;

// Null when nothing holds a runtime. Unlike sharedRuntime it makes none, so asking for warnings
// does not start one.
std::shared_ptr<Runtime> existingRuntime() {
    std::lock_guard<std::mutex> lock(runtimeGuard);
    return keptRuntime.lock();
}

std::shared_ptr<Runtime> sharedRuntime() {
    std::lock_guard<std::mutex> lock(runtimeGuard);
    std::weak_ptr<Runtime>& kept = keptRuntime;
    std::shared_ptr<Runtime> runtime = kept.lock();
    // Made while runtimeGuard is still held, so two threads cannot both find no runtime and make
    // one each. If the constructor throws, keptRuntime is unchanged and the next call tries again.
    if (!runtime) {
        runtime = std::make_shared<Runtime>();
        kept = runtime;
    }
    return runtime;
}

// A table as Python sees it; the runtime lives as long as any of its tables.
class PyTable {
  public:
    PyTable(std::shared_ptr<Runtime> runtime, Table table)
        : runtime_(std::move(runtime)), table_(std::move(table)) {}

    // The other methods reach the table through this check: after close() it throws, which Python
    // sees as a RuntimeError. close() and closed() use table_ directly, so they still work then.
    Table& table() {
        if (!table_.isOpen()) throw std::runtime_error("the table is closed");
        return table_;
    }
    Runtime& runtime() { return *runtime_; }
    void close() { table_.close(); }
    bool closed() const { return !table_.isOpen(); }

    // The fields to read: the names given (case-insensitive), or every field.
    std::vector<uint32_t> columns(const std::optional<std::vector<std::string>>& names) {
        std::vector<uint32_t> out;
        // No list at all means every field, while an empty list gives an empty result. For a list,
        // the order asked is kept and a repeated name gives its index again.
        if (!names) {
            for (uint32_t i = 0; i < table().fields().size(); ++i) out.push_back(i);
            return out;
        }
        for (const std::string& name : *names) {
            int index = table().fieldIndex(name);
            // A negative index means the table has no such field; it must be caught before the
            // cast to uint32_t would turn it into a huge position.
            if (index < 0) throw py::key_error("no field " + name);
            out.push_back(uint32_t(index));
        }
        return out;
    }

    // Record n with every field.
    py::object record(uint32_t recno) {
        Table& t = table();
        // Records count from 1, so with 5 records 1 to 5 pass, while 0 and 6 raise IndexError.
        if (recno < 1 || recno > t.count())
            throw py::index_error("no record " + std::to_string(recno));
        // Built at the first single-record read and then reused, so later calls skip working out
        // the columns again.
        if (!allFields_) allFields_.emplace(t.fields(), columns(std::nullopt));
        t.go(recno);
        RecordView view = t.view();
        return allFields_->record(t, view, recno);
    }

    // Up to `limit` records from record `start` on that match the filter, as Records; the
    // last element is the record to go on from (0 at the end).
    py::tuple batch(uint32_t start, uint32_t limit, RowReader& reader,
                    const zdbf::Expression* where) {
        Table& t = table();
        py::list out;
        uint32_t next = 0;
        // Covers an empty table too, as start 1 is past a count of 0. The 0 handed back also ends
        // a caller's loop that feeds each result in as the next start.
        if (start == 0 || start > t.count()) return py::make_tuple(std::move(out), next);
        t.forEach(
            [&](RecordView& current) {
                const uint32_t recno = current.recno();
                // Tested before the filter, so `next` is the first record not yet looked at,
                // whether or not it matches. With limit 2 and records 1 to 5 all matching, 1 and 2
                // are appended and record 3 stops the pass with next = 3; the next call starts
                // there, so nothing is skipped or given twice. When the records run out first,
                // next stays 0.
                if (size_t(PyList_GET_SIZE(out.ptr())) == limit) {
                    next = recno;
                    return false;
                }
                RecordView* view = &current;
                RecordView matched;
                if (where) {
                    // The filter is evaluated on the table, not on `current`, so after a match the
                    // record is read from a view taken afresh from the table. Returning true
                    // without appending passes over a record that does not match and goes on.
                    if (!where->matches(t)) return true;
                    matched = t.view();
                    view = &matched;
                }
                // PyList_Append takes its own reference; the one held by the temporary record
                // object is dropped at the end of the statement. A failure has set the Python
                // error, which the exception carries out through forEach.
                if (PyList_Append(out.ptr(), reader.record(t, *view, recno).ptr()) < 0) {
                    throw py::error_already_set();
                }
                return true;
            },
            start);
        return py::make_tuple(std::move(out), next);
    }

    // The record reaches the file whole, or no record is left when a value or a write fails.
    uint32_t append(const py::dict& values) {
        // The names are looked up and the values converted inside the callback, so an unknown
        // field or a bad value also fails within appendRecord, which then leaves no record.
        return table().appendRecord([&](Table& t) { putValues(t, values); });
    }

    // All the values reach the record, or none do.
    void update(uint32_t recno, const py::dict& values) {
        Table& t = table();
        if (recno < 1 || recno > t.count())
            throw py::index_error("no record " + std::to_string(recno));
        t.go(recno);
        // putValues stops at the first value that fails, perhaps after others were set; running it
        // inside t.update is what makes the change all or nothing.
        t.update([&](Table& current) { putValues(current, values); });
    }

    void mark(uint32_t recno, bool deleted) {
        Table& t = table();
        if (recno < 1 || recno > t.count())
            throw py::index_error("no record " + std::to_string(recno));
        // remove() and recall() take no record number, so the table has to be moved to the record
        // first.
        t.go(recno);
        if (deleted) {
            t.remove();
        } else {
            t.recall();
        }
    }

  private:
    // Sets the values in the order of the dict and undoes nothing itself: it must run inside
    // appendRecord or update, which deal with a failure halfway. Keys go through str(), so a key
    // that is not a string is looked up by its text.
    static void putValues(Table& t, const py::dict& values) {
        for (auto [key, value] : values) {
            putFieldValue(t, t.index(py::str(key).cast<std::string>()), value);
        }
    }

    // Declared before table_ on purpose: members are destroyed in reverse order, so the table goes
    // while its runtime still exists.
    std::shared_ptr<Runtime> runtime_;
    Table table_;
    std::optional<RowReader> allFields_;  // for single records
};

// Parts left out keep the defaults of FieldDef. For example ("PRICE", "N", 8, 2) sets length 8 and
// decimals 2 and leaves nullable alone. Only the number of parts and the one-letter form of the
// type are checked here, not whether the letter is a known type.
FieldDef fieldFromTuple(const py::handle& item) {
    auto spec = item.cast<py::tuple>();
    if (spec.size() < 2 || spec.size() > 5) {
        throw py::value_error("a field is (name, type[, length[, decimals[, nullable]]])");
    }
    FieldDef f;
    f.name = spec[0].cast<std::string>();
    std::string type = spec[1].cast<std::string>();
    if (type.size() != 1) throw py::value_error("a field type is one letter, e.g. C N F D L M O");
    f.type = type[0];
    if (spec.size() > 2) f.length = spec[2].cast<uint32_t>();
    if (spec.size() > 3) f.decimals = spec[3].cast<uint32_t>();
    if (spec.size() > 4) f.nullable = spec[4].cast<bool>();
    return f;
}

// Names match exactly, in lower case; anything else is a ValueError.
Layout layoutNamed(const std::string& name) {
    if (name == "standard") return Layout::Standard;
    if (name == "extended") return Layout::Extended;
    if (name == "fpt") return Layout::FptMemo;
    throw py::value_error("a layout is 'standard', 'extended' or 'fpt', not '" + name + "'");
}

// The layout a copy of `table` is made in, so that it can hold its fields and memo texts.
Layout layoutOf(const Table& table) {
    switch (dbf::format::tableFamilyOf(table.info().version)) {
        case dbf::format::TableFamily::kExtended:
            return Layout::Extended;
        case dbf::format::TableFamily::kFptMemo:
            return Layout::FptMemo;
        default:
            return Layout::Standard;
    }
}

void registerError(py::module_& m) {
    // Static because the translator below is a plain function without captures and may run at any
    // time while the process lives.
    static py::exception<Error> error(m, "Error");
    py::register_exception_translator([](std::exception_ptr p) {
        // Only the two types caught here are translated. Any other exception leaves this function
        // again, and pybind11 offers it to the translators registered before.
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Error& e) {
            // The exception object is made by hand so that the codes, file and operation can be
            // attached before it is raised; PyErr_SetObject then raises this very instance.
            py::object instance = py::reinterpret_borrow<py::object>(error)(e.what());
            instance.attr("subcode") = e.subCode();
            instance.attr("gencode") = e.genCode();
            instance.attr("oserror") = e.osCode();
            instance.attr("filename") =
                e.file().empty() ? py::object(py::none()) : py::str(e.file());
            instance.attr("operation") = e.operation();
            PyErr_SetObject(error.ptr(), instance.ptr());
        } catch (const zdbf::ExpressionError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
}

}  // namespace
}  // namespace zephdbf::python

PYBIND11_MODULE(_zephdbf, m) {
    using namespace zephdbf;
    using namespace zephdbf::python;
    m.doc() = "Native half of the zephdbf package; use the zephdbf module.";
    registerError(m);

    addRecordType(m);
    addBatchesType(m);
    // Expression and Reader are registered without constructors or methods: Python gets them from
    // compile() and reader() and only passes them back. They come before NativeTable, whose method
    // signatures name them.
    py::class_<zdbf::Expression>(m, "Expression");
    py::class_<RowReader>(m, "Reader");

    py::class_<PyTable>(m, "NativeTable")
        .def_property_readonly("closed", &PyTable::closed)
        .def("close", &PyTable::close)
        .def("__len__", [](PyTable& t) { return t.table().count(); })
        .def("fields",
             [](PyTable& t) {
                 // The parts stand in the order fieldFromTuple reads them, so this list can be
                 // given to create() as it is.
                 py::list out;
                 for (const FieldDef& f : t.table().fields()) {
                     out.append(py::make_tuple(f.name, std::string(1, f.type), f.length, f.decimals,
                                               f.nullable));
                 }
                 return out;
             })
        .def("path", [](PyTable& t) { return t.table().path(); })
        .def("codepage", [](PyTable& t) { return t.table().codePage(); })
        .def("columns", &PyTable::columns, py::arg("names") = py::none())
        .def("record", &PyTable::record)
        .def("reader",
             [](PyTable& t, std::vector<uint32_t> columns, bool decimalsAsFloat) {
                 return std::make_unique<RowReader>(t.table().fields(), std::move(columns),
                                                    decimalsAsFloat);
             })
        .def("compile",
             [](PyTable& t, const std::string& text) {
                 return std::make_unique<zdbf::Expression>(text, t.table());
             })
        .def("batch", &PyTable::batch, py::arg("start"), py::arg("limit"), py::arg("reader"),
             py::arg("where") = nullptr)
        .def("column_arrays",
             [](PyTable& t, const std::vector<uint32_t>& columns, const zdbf::Expression* where) {
                 return columnArrays(t.table(), columns, where);
             })
        .def("append", &PyTable::append)
        .def("append_columns",
             [](PyTable& t, const std::vector<std::string>& names, const py::list& columns) {
                 appendColumns(t.table(), names, columns);
             })
        .def("update", &PyTable::update)
        .def("mark", &PyTable::mark)
        .def("pack", [](PyTable& t) { t.table().pack(); })
        .def("zap", [](PyTable& t) { t.table().zap(); })
        .def("flush", [](PyTable& t) { t.table().flush(); })
        .def("lock_record", [](PyTable& t, uint32_t n) { return t.table().lockRecord(n, true); })
        .def("lock_file", [](PyTable& t) { return t.table().lockFile(); })
        .def("unlock", [](PyTable& t, uint32_t n) { t.table().unlock(n); })
        .def("sort", [](PyTable& t, const std::string& target, const std::vector<py::tuple>& keys,
                        const zdbf::Expression* forExpr) {
            // Each key is a tuple of a name and two booleans, handed on in that order.
            std::vector<SortKey> sortKeys;
            for (const py::tuple& k : keys) {
                sortKeys.push_back(
                    {k[0].cast<std::string>(), k[1].cast<bool>(), k[2].cast<bool>()});
            }
            Table& source = t.table();
            CreateOptions options;
            // The target takes the fields and the layout family of the source; a table of another
            // family could not be relied on to hold its memo texts.
            options.layout = layoutOf(source);
            Table dst = t.runtime().create(target, source.fields(), options);
            SortScope scope;
            // The lambda keeps only a pointer to the expression, which is enough because the
            // caller's argument outlives this call. Without an expression the condition stays
            // unset.
            if (forExpr) scope.forCondition = [forExpr](Table& s) { return forExpr->matches(s); };
            source.sortInto(dst, sortKeys, scope);
            dst.close();
        });

    m.def("take_warnings", [] {
        py::list out;
        // The shared pointer keeps the runtime alive while its warnings are copied. They are
        // cleared afterwards, so a warning is handed over once.
        if (std::shared_ptr<Runtime> runtime = existingRuntime()) {
            for (const Warning& w : runtime->warnings()) out.append(py::make_tuple(w.file, w.text));
            runtime->clearWarnings();
        }
        return out;
    });
    m.def(
        "open",
        [](const std::string& path, bool shared, bool readonly, uint32_t codepage,
           double lockTimeout) {
            auto runtime = sharedRuntime();
            // The timeout is set on the runtime that the tables share, not on this one table, so
            // the latest open decides it; create() leaves it as it is.
            runtime->setLockTimeout(lockTimeout);
            OpenOptions options;
            options.shared = shared;
            options.readOnly = readonly;
            options.codePage = codepage;
            return std::make_unique<PyTable>(runtime, runtime->open(path, options));
        },
        py::arg("path"), py::arg("shared"), py::arg("readonly"), py::arg("codepage"),
        py::arg("lock_timeout"));
    m.def(
        "create",
        [](const std::string& path, const py::list& fields, bool oem, uint32_t codepage,
           bool shared, const std::string& layout) {
            std::vector<FieldDef> defs;
            // The field tuples are read before the runtime is asked for, so a malformed one raises
            // before anything is started or written.
            for (const py::handle& item : fields) defs.push_back(fieldFromTuple(item));
            auto runtime = sharedRuntime();
            CreateOptions options;
            options.ansi = !oem;
            options.codePage = codepage;
            options.shared = shared;
            // An unknown layout name throws here, before the file is created.
            options.layout = layoutNamed(layout);
            return std::make_unique<PyTable>(runtime, runtime->create(path, defs, options));
        },
        py::arg("path"), py::arg("fields"), py::arg("oem"), py::arg("codepage"), py::arg("shared"),
        py::arg("layout"));
}
