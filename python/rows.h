// Python values of a record's fields, made straight from the record's bytes: the reading
// half of the package's value conversions (values.h has the writing half).
#ifndef ZEPHDBF_PYTHON_ROWS_H
#define ZEPHDBF_PYTHON_ROWS_H

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "python/record.h"
#include "python/value_cache.h"
#include "zephdbf/zephdbf.hpp"

namespace zephdbf::python {

namespace py = pybind11;

// The number of a numeric field's text ("[+-]digits[.digits]" or "[+-].digits", as the
// format module hands it out) when it is a whole number that fits.
std::optional<int64_t> wholeNumber(std::string_view text);

// Reads the fields `columns` (indexes into the table's fields) of a table's records.
//
// The values: str for C (without trailing spaces) and M; int for N without decimals
// (decimal.Decimal when other software left a fraction in such a field); decimal.Decimal
// for N with decimals, the digits as stored; float for F; datetime.date for D; bool for L;
// bytes for O; None for a blank N, F, D, L or O (and for a date that is no valid date).
// The kinds of the other layouts: int for I, float for B (eight bytes), decimal.Decimal with
// four places for Y, datetime.datetime for T, str for V, bytes for G, P, Q and a B in the
// memo file; None for a blank one and for any field its null flag marks. Fields of other
// types come as the library's text of them. A value repeated in a C, D or
// decimal N field is one object (see ValueCache).
class RowReader {
  public:
    // `decimalsAsFloat`: N fields with decimals come as float (the nearest double), which
    // costs a fraction of a Decimal, for readers that need no exact digits.
    RowReader(const std::vector<FieldDef>& fields, std::vector<uint32_t> columns,
              bool decimalsAsFloat = false);

    // The current record of `table`, seen through `view`, as a Record numbered `recno`.
    // The view is spent: reading a memo text or object may move the table's record buffer.
    py::object record(Table& table, RecordView& view, uint32_t recno);
    // The value of the `column`th field read, a new reference (memo texts and objects are
    // read through the table, so `view` must be refreshed after one of those).
    PyObject* value(Table& table, RecordView& view, size_t column);
    // Whether the `column`th field is read through the table rather than the view.
    bool readsThroughTable(size_t column) const;

    size_t size() const { return columns_.size(); }

  private:
    enum class Kind : uint8_t {
        Text,
        Integer,
        Decimal,
        Float,
        Date,
        Logical,
        Binary32,  // I
        Double,    // B of eight bytes
        Currency,  // Y
        DateTime,  // T
        Memo,      // M, and V (text in the record)
        Bytes,     // G P Q, and B in the memo file
        Object,
        Other,
    };
    static constexpr size_t kNoCache = SIZE_MAX;
    struct Column {
        uint32_t field;
        Kind kind;
        size_t cache;  // the column's entry in caches_, or kNoCache
        bool nullable;
    };
    // The value of `column` for a field that holds `stored`: the one kept for those bytes,
    // else what `make` makes (a new reference; make throws when it fails).
    template <class Make>
    PyObject* shared(const Column& column, std::string_view stored, Make make);

    std::vector<Column> columns_;
    std::vector<ValueCache> caches_;
    RecordShape shape_;
    bool throughTable_ = false;  // some column is read through the table
};

}  // namespace zephdbf::python

#endif
