// Tables for the tests of an interrupted pack: wide records, so that a pack moves them in
// several blocks, made as bytes; and the judgement of a table after the pack: as before, or
// exactly the packed records, each once.
#ifndef ZEPHDBF_TESTS_ROBUSTNESS_PACK_TABLES_H
#define ZEPHDBF_TESTS_ROBUSTNESS_PACK_TABLES_H

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "robust_tables.h"

namespace rt {

// A table of records R1..Rn with a wide third field (some 12 MB for 3,000 records), the
// records for which `deleted` holds marked deleted. The bytes of the file.
inline std::vector<uint8_t> wideTable(const std::string& path, uint32_t n,
                                      const std::function<bool(uint32_t)>& deleted) {
    AREA* a = zt::createTable(path, {{"NAME", 'C', 10}, {"NUM", 'N', 6, 0}, {"PAD", 'C', 4000}});
    if (a == nullptr) return {};
    zt::closeArea(a);
    std::vector<uint8_t> bytes = zt::readFile(path);
    const uint32_t header = le16(bytes, 8), len = le16(bytes, 10);
    bytes.resize(header + size_t(n) * len + 1);
    for (uint32_t i = 1; i <= n; ++i) {
        uint8_t* r = bytes.data() + header + size_t(i - 1) * len;
        std::memset(r, ' ', len);
        r[0] = deleted(i) ? '*' : ' ';
        const std::string name = nameOf(i), num = std::to_string(i);
        std::memcpy(r + 1, name.data(), name.size());
        std::memcpy(r + 11 + 6 - num.size(), num.data(), num.size());
        for (uint32_t k = 17; k < len; ++k) r[k] = uint8_t('a' + (i + k) % 26);
    }
    bytes.back() = 0x1A;
    put32(bytes, 4, n);
    zt::writeFile(path, bytes);
    return bytes;
}

// The records of a table's bytes, each as its bytes.
inline std::vector<std::string> recordsOf(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> out;
    if (bytes.size() < 32) return out;
    const size_t header = le16(bytes, 8), len = le16(bytes, 10);
    for (size_t at = header; len != 0 && at + len <= bytes.size(); at += len)
        out.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), len);
    return out;
}

struct PackOutcome {
    bool before = false;  // the bytes as before the pack
    bool packed = false;  // exactly the packed table: the kept records in order, the count,
                          // no mark, the end-of-file byte and nothing after it
    size_t lost = 0;      // kept records not in use in the table
    size_t doubled = 0;   // records in use more than once
    std::string why;      // what is off when neither
};

inline PackOutcome judgePack(const std::vector<uint8_t>& base, const std::vector<uint8_t>& now) {
    PackOutcome o;
    o.before = now == base;
    const size_t header = le16(base, 8), len = le16(base, 10);
    std::vector<std::string> kept;
    for (const std::string& r : recordsOf(base))
        if (r[0] != '*') kept.push_back(r);
    std::map<std::string, int> inUse;
    const uint32_t count = now.size() >= 32 ? le32(now, 4) : 0;
    std::vector<std::string> records = recordsOf(now);
    for (size_t i = 0; i < records.size() && i < count; ++i)
        if (records[i][0] != '*') ++inUse[records[i].substr(1, 10)];
    for (const std::string& r : kept) o.lost += inUse.count(r.substr(1, 10)) == 0;
    for (const auto& [name, times] : inUse) o.doubled += times > 1 ? size_t(times - 1) : 0;
    if (o.before) return o;
    if (now.size() != header + kept.size() * len + 1) {
        o.why = std::to_string(now.size()) + " bytes";
    } else if (count != kept.size()) {
        o.why = "count " + std::to_string(count);
    } else if (now[14] != 0) {
        o.why = "the mark of a change under way is still set";
    } else if (now.back() != 0x1A) {
        o.why = "no end-of-file byte";
    } else if (!std::equal(base.begin() + 15, base.begin() + ptrdiff_t(header), now.begin() + 15)) {
        o.why = "the descriptors changed";
    } else {
        records.resize(kept.size());
        if (records != kept) o.why = "other records than the kept ones";
    }
    o.packed = o.why.empty();
    return o;
}

inline bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace rt

#endif
