#include "python/text_cache.h"

#include <cstring>

namespace zephdbf::python {
namespace {

uint64_t load(const char* bytes, size_t n) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, n < 8 ? n : 8);
    return word;
}

// Texts of at most kLongest bytes: the first and last eight bytes and the length tell most
// of them apart; a collision only costs a miss.
size_t slotOf(std::string_view text, size_t slots) {
    const uint64_t head = load(text.data(), text.size());
    const uint64_t tail = text.size() > 8 ? load(text.data() + text.size() - 8, 8) : 0;
    uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ text.size();
    h ^= h >> 29;
    return size_t(h * 0xBF58476D1CE4E5B9ull >> 56) % slots;
}

}  // namespace

TextCache::TextCache() : slots_(std::make_unique<std::array<PyObject*, kSlots>>()) {
    slots_->fill(nullptr);
}

TextCache::~TextCache() {
    clear();
}

void TextCache::clear() {
    if (!slots_) return;
    for (PyObject*& slot : *slots_) Py_CLEAR(slot);
    slots_.reset();
}

void TextCache::count(bool hit) {
    hits_ += hit ? 1 : 0;
    // A column of (mostly) distinct texts gains nothing: stop looking.
    if (++lookups_ == kTrial && hits_ < kFewest) clear();
}

PyObject* TextCache::text(std::string_view utf8) {
    if (!slots_ || utf8.size() > kLongest) {
        return PyUnicode_DecodeUTF8(utf8.data(), Py_ssize_t(utf8.size()), "strict");
    }
    PyObject*& slot = (*slots_)[slotOf(utf8, kSlots)];
    if (slot != nullptr && size_t(PyUnicode_GET_LENGTH(slot)) == utf8.size() &&
        std::memcmp(PyUnicode_1BYTE_DATA(slot), utf8.data(), utf8.size()) == 0) {
        PyObject* shared = Py_NewRef(slot);
        count(true);  // may empty the slots
        return shared;
    }
    PyObject* made = PyUnicode_DecodeUTF8(utf8.data(), Py_ssize_t(utf8.size()), "strict");
    if (made != nullptr && PyUnicode_IS_ASCII(made)) Py_XSETREF(slot, Py_NewRef(made));
    count(false);
    return made;
}

}  // namespace zephdbf::python
