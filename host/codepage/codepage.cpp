#include "host/codepage/codepage.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "host/codepage/tables.h"

namespace zrt::codepage {
namespace {

constexpr char32_t kUndefinedBase = 0xF700;

const PageTable* page(uint32_t codePage) {
    for (const PageTable& p : kPages) {
        if (p.codePage == codePage) return &p;
    }
    return nullptr;
}

// Reverse map of one page: character -> byte, for the upper half.
const std::unordered_map<char32_t, uint8_t>& reverse(const PageTable* p) {
    static std::mutex mutex;
    static std::map<const PageTable*, std::unordered_map<char32_t, uint8_t>> maps;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = maps.find(p);
    if (it != maps.end()) return it->second;
    auto& map = maps[p];
    for (int i = 0; i < 128; ++i) {
        if (p->unicode[i] != 0) map.emplace(p->unicode[i], uint8_t(0x80 + i));
    }
    return map;
}

char bestFit(char32_t c) {
    for (const BestFit& f : kBestFits) {
        if (f.unicode == c) return f.ascii;
    }
    return '?';
}

}  // namespace

bool known(uint32_t codePage) {
    return page(codePage) != nullptr;
}

char32_t toUnicode(uint32_t codePage, uint8_t b) {
    if (b < 0x80) return b;
    const PageTable* p = page(codePage);
    if (p == nullptr || p->unicode[b - 0x80] == 0) return kUndefinedBase + b;
    return p->unicode[b - 0x80];
}

bool fromUnicode(uint32_t codePage, char32_t c, uint8_t* b) {
    if (c < 0x80) {
        *b = uint8_t(c);
        return true;
    }
    const PageTable* p = page(codePage);
    if (c >= kUndefinedBase + 0x80 && c <= kUndefinedBase + 0xFF) {
        uint8_t raw = uint8_t(c - kUndefinedBase);
        if (p == nullptr || p->unicode[raw - 0x80] == 0) {
            *b = raw;
            return true;
        }
        return false;
    }
    if (p == nullptr) return false;
    const auto& map = reverse(p);
    auto it = map.find(c);
    if (it == map.end()) return false;
    *b = it->second;
    return true;
}

const uint8_t* transcodeTable(uint32_t from, uint32_t to) {
    static std::mutex mutex;
    static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<std::array<uint8_t, 256>>>
        tables;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = tables[{from, to}];
    if (slot) return slot->data();
    slot = std::make_unique<std::array<uint8_t, 256>>();
    auto& t = *slot;
    for (int b = 0; b < 256; ++b) t[b] = uint8_t(b);
    const PageTable* src = page(from);
    const PageTable* dst = page(to);
    if (src == nullptr || dst == nullptr || src == dst) return t.data();
    for (int i = 0; i < 128; ++i) {
        char32_t c = src->unicode[i];
        if (c == 0) {
            t[0x80 + i] = '?';
            continue;
        }
        uint8_t b;
        bool direct = false;
        for (int j = 0; j < 128; ++j) {
            if (dst->unicode[j] == c) {
                b = uint8_t(0x80 + j);
                direct = true;
                break;
            }
        }
        t[0x80 + i] = direct ? b : uint8_t(bestFit(c));
    }
    return t.data();
}

const uint8_t* upperTable(uint32_t codePage) {
    static std::mutex mutex;
    static std::map<uint32_t, std::unique_ptr<std::array<uint8_t, 256>>> tables;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = tables[codePage];
    if (slot) return slot->data();
    slot = std::make_unique<std::array<uint8_t, 256>>();
    auto& t = *slot;
    for (int b = 0; b < 256; ++b) t[b] = (b >= 'a' && b <= 'z') ? uint8_t(b - 32) : uint8_t(b);
    if (const PageTable* p = page(codePage)) {
        for (int i = 0; i < 128; ++i) t[0x80 + i] = p->upper[i];
    }
    return t.data();
}

std::string toUtf8(uint32_t codePage, std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        char32_t c = toUnicode(codePage, b);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool fromUtf8(uint32_t codePage, std::string_view utf8, std::string& bytes, size_t* badOffset) {
    bytes.clear();
    bytes.reserve(utf8.size());
    size_t i = 0;
    auto fail = [&](size_t at) {
        if (badOffset != nullptr) *badOffset = at;
        return false;
    };
    while (i < utf8.size()) {
        size_t start = i;
        unsigned char lead = utf8[i];
        char32_t c;
        int extra;
        if (lead < 0x80) {
            c = lead;
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            extra = 3;
        } else {
            return fail(start);
        }
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
                return fail(start);
            }
            c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        uint8_t b;
        if (!fromUnicode(codePage, c, &b)) return fail(start);
        bytes += char(b);
    }
    return true;
}

}  // namespace zrt::codepage
