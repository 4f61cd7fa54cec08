// One Python object for each repeated value of a column: a column of few distinct values
// (cities, codes, dates, prices) then costs one object per value rather than one per record,
// in time and in memory. Values are found by the field's bytes as stored, so a hit skips the
// decoding too; only immutable objects (str, Decimal, date) are shared.
#ifndef ZEPHDBF_PYTHON_VALUE_CACHE_H
#define ZEPHDBF_PYTHON_VALUE_CACHE_H

#include <Python.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace zephdbf::python {

class ValueCache {
  public:
    static constexpr size_t kWidest = 32;  // wider fields seldom repeat a value

    ValueCache();
    ~ValueCache();
    ValueCache(ValueCache&&) noexcept = default;
    ValueCache& operator=(ValueCache&&) noexcept = default;

    // A new reference to the value kept for a field that holds `stored`, or null when none
    // is (no Python error is set then): the caller makes the value and keeps it.
    PyObject* find(std::string_view stored);
    void keep(std::string_view stored, PyObject* value);  // takes a reference of its own

  private:
    static constexpr size_t kSlots = 1024;
    static constexpr uint32_t kTrial = 4096;   // lookups before deciding ...
    static constexpr uint32_t kFewest = 1024;  // ... how many must have found a value
    struct Slot {
        PyObject* value = nullptr;
        uint8_t length = 0;
        char stored[kWidest];
    };
    Slot& slotOf(std::string_view stored);
    void clear();

    std::unique_ptr<Slot[]> slots_;  // null once the column has shown few repeats
    uint32_t lookups_ = 0;
    uint32_t hits_ = 0;
};

}  // namespace zephdbf::python

#endif
