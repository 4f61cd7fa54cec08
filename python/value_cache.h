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
    // False once the column has shown too few repeats to be worth looking values up.
    bool active() const { return sets_ != nullptr; }
    void keep(std::string_view stored, PyObject* value);  // takes a reference of its own

  private:
    // The bytes of a field as up to four words: equal keys of one length are equal bytes.
    struct Key {
        uint64_t words[kWidest / 8];
        uint32_t length;
        bool operator==(const Key& other) const;
    };
    static Key keyOf(std::string_view stored);
    static uint64_t hashOf(const Key& key);

    // Two ways to a set, so that two values of a column that meet in one set both stay.
    static constexpr size_t kSets = 512;
    struct Slot {
        PyObject* value = nullptr;
        Key key;
    };
    struct Set {
        Slot ways[2];
        uint8_t older = 0;  // the way the next new value replaces
    };
    Set& setOf(const Key& key) { return sets_[hashOf(key) % kSets]; }
    void clear();

    static constexpr uint32_t kTrial = 4096;   // lookups before deciding ...
    static constexpr uint32_t kFewest = 1024;  // ... how many must have found a value
    std::unique_ptr<Set[]> sets_;              // null once the column has shown few repeats
    uint32_t lookups_ = 0;
    uint32_t hits_ = 0;
};

}  // namespace zephdbf::python

#endif
