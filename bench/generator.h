// The benchmark's data: every system writes the same records, made from the record's index
// alone, so that any worker (and the driver, for the expected answers) can remake them.
#ifndef ZEPHDBF_BENCH_GENERATOR_H
#define ZEPHDBF_BENCH_GENERATOR_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// One record of the table NAME C 20, CITY C 30, AMOUNT N 12 2, BORN D, ACTIVE L.
struct Record {
    std::string name;  // unique: it ends in the record's index
    std::string city;  // one of kCities names, so that the sort meets equal cities
    int64_t cents = 0;
    int year = 0, month = 0, day = 0;
    bool active = false;
};

inline constexpr uint32_t kCities = 997;
inline constexpr std::string_view kSyllables[] = {
    "KA",  "RO",  "MI", "TEL", "SAN", "DO", "VER", "LU", "BEL", "NOR", "AS", "TI",
    "GRA", "PEN", "OS", "WIL", "MAR", "ES", "FON", "ZU", "HAL", "BRI", "CE", "DAN"};

inline std::string syllables(uint64_t r, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        s.append(kSyllables[r % std::size(kSyllables)]);
        r /= std::size(kSyllables);
    }
    return s;
}

inline std::string cityName(uint32_t c) {
    uint64_t r = mix(c * 7919ull + 11);
    std::string s = syllables(r, 2 + int(r % 3));
    if (c % 3 == 0) {
        s.push_back(' ');
        s.append(syllables(r >> 40, 2));
    }
    return s;  // at most 12 + 1 + 6 letters
}

// The record with this index (0-based).
inline Record record(uint64_t i) {
    uint64_t r = mix(i);
    uint64_t q = mix(r);
    Record rec;
    rec.name = syllables(r, 1 + int(r % 3));
    rec.name.append(std::to_string(i));
    rec.city = cityName(uint32_t(q % kCities));
    rec.cents = int64_t((r >> 20) % 2000000000ull) - 500000000;
    rec.year = 1940 + int((q >> 12) % 70);
    rec.month = 1 + int((q >> 20) % 12);
    rec.day = 1 + int((q >> 28) % 28);
    rec.active = ((q >> 40) & 1) != 0;
    return rec;
}

// The AMOUNT the update workload writes into record i.
inline int64_t updatedCents(uint64_t i) {
    return int64_t(mix(i ^ 0x5555AAAAull) % 1000000000ull) - 250000000;
}

// Memo texts: 10 to 5,000 bytes taken from a fixed pool of letters.
inline const std::string& memoPool() {
    static const std::string pool = [] {
        std::string p(16384, 'a');
        for (size_t k = 0; k < p.size(); ++k) {
            uint64_t r = mix(k + 77);
            p[k] = (r % 7 == 0) ? ' ' : char('a' + r % 26);
        }
        return p;
    }();
    return pool;
}
inline std::string_view memoText(uint64_t i) {
    uint64_t r = mix(i * 31 + 5);
    size_t length = 10 + r % 4991;
    size_t start = (r >> 32) % (memoPool().size() - length);
    // Begin and end on a letter so that no reader's trimming can change the text.
    while (memoPool()[start] == ' ') ++start;
    while (memoPool()[start + length - 1] == ' ') --length;
    return std::string_view(memoPool()).substr(start, length);
}

// A running hash of values read back; every system feeds the same canonical bytes.
class Hash {
  public:
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (n >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            word(w);
            p += 8;
            n -= 8;
        }
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        word(w ^ (uint64_t(n) << 56));
    }
    void text(std::string_view s) { bytes(s.data(), s.size()); }
    void number(int64_t v) { word(uint64_t(v)); }
    uint64_t value() const { return mix(h_); }

  private:
    void word(uint64_t w) { h_ = (h_ ^ mix(w)) * 0x100000001B3ull + 0x9E37; }
    uint64_t h_ = 0xCBF29CE484222325ull;
};

// The canonical form of one record: trimmed text, cents, YYYYMMDD, 0/1.
inline void hashRecord(Hash& h, std::string_view name, std::string_view city, int64_t cents,
                       int64_t yyyymmdd, bool active) {
    h.text(name);
    h.text(city);
    h.number(cents);
    h.number(yyyymmdd);
    h.number(active ? 1 : 0);
}
inline void hashRecord(Hash& h, const Record& r) {
    hashRecord(h, r.name, r.city, r.cents, r.year * 10000 + r.month * 100 + r.day, r.active);
}

// The record numbers (1-based) that the random-access workload visits.
inline uint32_t randomRecno(uint64_t k, uint32_t records) {
    return uint32_t(mix(k ^ 0xABCDEF12345ull) % records) + 1;
}

inline std::string_view trimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

}  // namespace bench

#endif
