#include "python/value_cache.h"

#include <cstring>

namespace zephdbf::python {

namespace {

uint64_t load64(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

uint32_t load32(const char* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

}  // namespace

ValueCache::ValueCache() : sets_(std::make_unique<Set[]>(kSets)) {}

ValueCache::~ValueCache() {
    clear();
}

void ValueCache::clear() {
    if (!sets_) return;
    for (size_t i = 0; i < kSets; ++i) {
        for (Slot& slot : sets_[i].ways) Py_CLEAR(slot.value);
    }
    sets_.reset();
}

bool ValueCache::Key::operator==(const Key& other) const {
    return length == other.length && words[0] == other.words[0] && words[1] == other.words[1] &&
           words[2] == other.words[2] && words[3] == other.words[3];
}

// Whole words where the bytes fill them, the last one overlapping its neighbour, so that
// every byte is in the key without a copy of variable length.
ValueCache::Key ValueCache::keyOf(std::string_view stored) {
    Key key{{0, 0, 0, 0}, uint32_t(stored.size())};
    const char* p = stored.data();
    const size_t n = stored.size();
    if (n >= 8) {
        const size_t whole = (n - 1) / 8;  // the words before the last
        for (size_t i = 0; i < whole; ++i) key.words[i] = load64(p + 8 * i);
        key.words[whole] = load64(p + n - 8);
    } else if (n >= 4) {
        key.words[0] = load32(p) | uint64_t(load32(p + n - 4)) << 32;
    } else if (n > 0) {
        key.words[0] =
            uint8_t(p[0]) | uint32_t(uint8_t(p[n / 2])) << 8 | uint32_t(uint8_t(p[n - 1])) << 16;
    }
    return key;
}

// Every byte reaches the set's bits (dates and codes differ in their last bytes), the words
// multiplied side by side rather than one after the other; a collision only costs a miss.
uint64_t ValueCache::hashOf(const Key& key) {
    uint64_t h = key.length ^ key.words[0] * 0x9E3779B97F4A7C15ull ^
                 key.words[1] * 0xC2B2AE3D27D4EB4Full ^ key.words[2] * 0x165667B19E3779F9ull ^
                 key.words[3] * 0xD6E8FEB86659FD93ull;
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

PyObject* ValueCache::find(std::string_view stored) {
    if (!sets_ || stored.size() > kWidest) return nullptr;
    const Key key = keyOf(stored);
    Set& set = setOf(key);
    PyObject* found = nullptr;
    for (int way = 0; way < 2; ++way) {
        if (set.ways[way].value != nullptr && set.ways[way].key == key) {
            found = Py_NewRef(set.ways[way].value);
            set.older = uint8_t(1 - way);
            break;
        }
    }
    hits_ += found ? 1 : 0;
    // A column of (mostly) distinct values gains nothing: stop looking.
    if (++lookups_ == kTrial && hits_ < kFewest) clear();
    return found;
}

void ValueCache::keep(std::string_view stored, PyObject* value) {
    if (!sets_ || stored.size() > kWidest) return;
    const Key key = keyOf(stored);
    Set& set = setOf(key);
    Slot& slot = set.ways[set.older];
    Py_XSETREF(slot.value, Py_NewRef(value));
    slot.key = key;
    set.older = uint8_t(1 - set.older);
}

}  // namespace zephdbf::python
