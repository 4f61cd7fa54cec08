#include "python/value_cache.h"

#include <cstring>

namespace zephdbf::python {

ValueCache::ValueCache() : slots_(std::make_unique<Slot[]>(kSlots)) {}

ValueCache::~ValueCache() {
    clear();
}

void ValueCache::clear() {
    if (!slots_) return;
    for (size_t i = 0; i < kSlots; ++i) Py_CLEAR(slots_[i].value);
    slots_.reset();
}

// A word-at-a-time hash of at most kWidest bytes, every byte reaching the slot's bits (dates
// and codes differ in their last bytes); a collision only costs a miss.
ValueCache::Slot& ValueCache::slotOf(std::string_view stored) {
    uint64_t words[kWidest / 8] = {};
    std::memcpy(words, stored.data(), stored.size());
    uint64_t h = stored.size();
    for (size_t i = 0; i < (stored.size() + 7) / 8; ++i) {
        h = (h ^ words[i]) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
    }
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return slots_[(h >> 32) % kSlots];
}

PyObject* ValueCache::find(std::string_view stored) {
    if (!slots_ || stored.size() > kWidest) return nullptr;
    const Slot& slot = slotOf(stored);
    const bool hit = slot.value != nullptr && slot.length == stored.size() &&
                     std::memcmp(slot.stored, stored.data(), stored.size()) == 0;
    PyObject* found = hit ? Py_NewRef(slot.value) : nullptr;
    hits_ += hit ? 1 : 0;
    // A column of (mostly) distinct values gains nothing: stop looking.
    if (++lookups_ == kTrial && hits_ < kFewest) clear();
    return found;
}

void ValueCache::keep(std::string_view stored, PyObject* value) {
    if (!slots_ || stored.size() > kWidest) return;
    Slot& slot = slotOf(stored);
    Py_XSETREF(slot.value, Py_NewRef(value));
    slot.length = uint8_t(stored.size());
    std::memcpy(slot.stored, stored.data(), stored.size());
}

}  // namespace zephdbf::python
