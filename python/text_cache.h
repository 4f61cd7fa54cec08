// One str object for each repeated short text of a column: a column of few distinct values
// (cities, codes, states) then costs one Python object per value rather than one per record,
// in time and in memory.
#ifndef ZEPHDBF_PYTHON_TEXT_CACHE_H
#define ZEPHDBF_PYTHON_TEXT_CACHE_H

#include <Python.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace zephdbf::python {

class TextCache {
  public:
    TextCache();
    ~TextCache();
    TextCache(TextCache&&) noexcept = default;
    TextCache& operator=(TextCache&&) noexcept = default;

    // A new reference to the str of `utf8`: the one made for the same text a little earlier
    // when there was one. Null with a Python error set when the str cannot be made.
    PyObject* text(std::string_view utf8);

  private:
    static constexpr size_t kSlots = 256;
    static constexpr size_t kLongest = 32;     // longer texts are seldom repeated
    static constexpr uint32_t kTrial = 4096;   // texts looked up before deciding ...
    static constexpr uint32_t kFewest = 1024;  // ... how many of them must have been repeats
    void count(bool hit);
    void clear();

    // Each slot holds an ASCII str (so that its bytes are its UTF-8) or nothing.
    std::unique_ptr<std::array<PyObject*, kSlots>> slots_;
    uint32_t lookups_ = 0;
    uint32_t hits_ = 0;
};

}  // namespace zephdbf::python

#endif
