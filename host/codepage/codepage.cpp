/*
 * Converts text between single-byte code pages and Unicode or UTF-8, and builds byte-to-byte
 * tables for page-to-page transcoding and upper-casing. The static page data is searched directly
 * for single lookups and table building, while text conversion and fromUnicode go through a Codec,
 * a precomputed form of one page. Codecs are all built together on first need; transcoding and
 * upper-case tables are built one at a time on request and kept for the life of the process, each
 * kind behind its own mutex. Bytes a page leaves undefined travel as private-use characters, so
 * they survive a round trip through Unicode.
 */
#include "host/codepage/codepage.h"

#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "host/codepage/tables.h"

namespace zrt::codepage {
namespace {

// Undefined byte b maps to this base plus b: 0x81 becomes U+F781. Only upper-half bytes use it, so
// the range is U+F780 to U+F7FF.
constexpr char32_t kUndefinedBase = 0xF700;

const PageTable* page(uint32_t codePage) {
    for (const PageTable& p : kPages) {
        if (p.codePage == codePage) return &p;
    }
    return nullptr;
}

// A page's conversions precomputed, so that a field's text costs a table look-up per byte:
// the UTF-8 form of each upper-half byte, and the byte of each character the page holds in
// a two-level table (the character's high byte picks a block of 256 entries; 0 is "none").
struct Codec {
    uint32_t codePage = 0;
    uint8_t utf8Length[128] = {};
    char utf8[128][3] = {};
    // Holds the block's index plus one, so that 0 can mean no block. A page needs at most 129
    // blocks (128 characters and the private-use range), which fits a byte.
    uint8_t blockOf[256] = {};
    std::vector<std::array<uint8_t, 256>> blocks;

    // c must be below 0x10000, because its high byte indexes blockOf directly. With keepFirst an
    // occupied slot stays as it is; without it the slot is overwritten, and writing 0 empties it.
    void setByte(char32_t c, uint8_t b, bool keepFirst) {
        uint8_t& block = blockOf[c >> 8];
        if (block == 0) {
            blocks.emplace_back();
            blocks.back().fill(0);
            block = uint8_t(blocks.size());
        }
        uint8_t& slot = blocks[block - 1][c & 0xFF];
        if (slot == 0 || !keepFirst) slot = b;
    }

    // A table of the page, or (p null) of a page this system does not know.
    explicit Codec(const PageTable* p) {
        codePage = p != nullptr ? p->codePage : 0;
        for (int i = 0; i < 128; ++i) {
            char32_t c =
                p != nullptr && p->unicode[i] != 0 ? p->unicode[i] : kUndefinedBase + 0x80 + i;
            if (c < 0x800) {
                utf8Length[i] = 2;
                utf8[i][0] = char(0xC0 | (c >> 6));
                utf8[i][1] = char(0x80 | (c & 0x3F));
            } else {
                utf8Length[i] = 3;
                utf8[i][0] = char(0xE0 | (c >> 12));
                utf8[i][1] = char(0x80 | ((c >> 6) & 0x3F));
                utf8[i][2] = char(0x80 | (c & 0x3F));
            }
            // A character two bytes share goes back to the first of them.
            if (p != nullptr && p->unicode[i] != 0) setByte(p->unicode[i], uint8_t(0x80 + i), true);
        }
        // The private-use stand-ins of undefined bytes go back to their byte; those of
        // defined bytes go nowhere.
        for (int i = 0; i < 128; ++i) {
            bool undefined = p == nullptr || p->unicode[i] == 0;
            setByte(kUndefinedBase + 0x80 + i, undefined ? uint8_t(0x80 + i) : 0, false);
        }
    }

    // A stored 0 can mean "none" because character 0 is answered by the ASCII branch. On false, *b
    // is left untouched.
    bool byteOf(char32_t c, uint8_t* b) const {
        if (c < 0x80) {
            *b = uint8_t(c);
            return true;
        }
        if (c > 0xFFFF || blockOf[c >> 8] == 0) return false;
        uint8_t found = blocks[blockOf[c >> 8] - 1][c & 0xFF];
        if (found == 0) return false;
        *b = found;
        return true;
    }
};

// The codecs of the known pages, then the one of unknown pages; made once.
const Codec& codec(uint32_t codePage) {
    // The static initializer runs once even when several threads arrive together. The codecs keep
    // the order of kPages, with the unknown-page codec last, and the fallback return relies on
    // that position.
    static const std::vector<Codec> codecs = [] {
        std::vector<Codec> all;
        all.reserve(kPageCount + 1);
        for (const PageTable& p : kPages) all.emplace_back(&p);
        all.emplace_back(nullptr);
        return all;
    }();
    for (int i = 0; i < kPageCount; ++i) {
        if (codecs[i].codePage == codePage) return codecs[i];
    }
    return codecs[kPageCount];
}

// The length of the leading run of bytes below 0x80, 32 and then 8 bytes a step.
size_t asciiPrefix(std::string_view text) {
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 32 <= text.size(); i += 32) {
        uint64_t w[4];
        std::memcpy(w, text.data() + i, 32);
        // Only tells that a high bit is somewhere in the 32 bytes; the 8-byte loop resumes at the
        // same i and finds where.
        if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) break;
    }
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (uint64_t high = word & kHighBits; high != 0) {
            // Counts zero bits from the end that holds the lowest address. With the third byte the
            // first one at or above 0x80, little-endian counts 23 and big-endian 16, and both
            // divide by 8 to give 2.
            const int first = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                         : std::countl_zero(high);
            return i + size_t(first / 8);
        }
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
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
    return codec(codePage).byteOf(c, b);
}

// The returned pointer stays valid after the lock is released: each array has its own heap
// allocation, and is neither changed nor freed once filled.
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
    // An unknown page on either side, or the same page on both, gives the identity table, so
    // undefined bytes pass unchanged here instead of becoming '?'.
    if (src == nullptr || dst == nullptr || src == dst) return t.data();
    for (int i = 0; i < 128; ++i) {
        char32_t c = src->unicode[i];
        if (c == 0) {
            t[0x80 + i] = '?';
            continue;
        }
        uint8_t b;
        bool direct = false;
        // Takes the lowest matching byte, the same choice a Codec makes for a character that two
        // bytes share. The ASCII substitute is tried only when the target page lacks the
        // character.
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

// For an unknown page only a to z change; the upper half maps to itself. Pointer lifetime is as
// for transcodeTable.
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
    size_t ascii = asciiPrefix(bytes);
    if (ascii == bytes.size()) return std::string(bytes);
    const Codec& table = codec(codePage);
    // A first pass measures the exact output size so that the second can write through a raw
    // pointer without bounds checks; both must count each byte alike.
    size_t length = ascii;
    for (size_t i = ascii; i < bytes.size(); ++i) {
        unsigned char b = bytes[i];
        length += b < 0x80 ? 1 : table.utf8Length[b - 0x80];
    }
    std::string out(length, '\0');
    char* o = out.data();
    std::memcpy(o, bytes.data(), ascii);
    o += ascii;
    for (size_t i = ascii; i < bytes.size(); ++i) {
        unsigned char b = bytes[i];
        if (b < 0x80) {
            *o++ = char(b);
            continue;
        }
        const uint8_t n = table.utf8Length[b - 0x80];
        std::memcpy(o, table.utf8[b - 0x80], n);
        o += n;
    }
    return out;
}

// On failure bytes is left empty and badOffset, if given, receives the offset of the offending
// character's lead byte. On success badOffset is not written.
bool fromUtf8(uint32_t codePage, std::string_view utf8, std::string& bytes, size_t* badOffset) {
    size_t i = asciiPrefix(utf8);
    if (i == utf8.size()) {
        bytes.assign(utf8);
        return true;
    }
    const Codec& table = codec(codePage);
    // Each character gives one byte from at least one: the text never grows.
    bytes.resize(utf8.size());
    char* out = bytes.data() + i;
    std::memcpy(bytes.data(), utf8.data(), i);
    auto fail = [&](size_t at) {
        bytes.clear();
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
            // Reached by a continuation byte without a lead (0x80 to 0xBF) and by 0xF8 to 0xFF.
            return fail(start);
        }
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            // Text ending inside a character fails too: E2 82 at the end reports the offset of E2.
            if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
                return fail(start);
            }
            c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        // An overlong form (C0 AF for '/') or a surrogate is no UTF-8: taking it would let a
        // text smuggle characters past a check made on the bytes.
        static constexpr char32_t kShortest[4] = {0, 0x80, 0x800, 0x10000};
        if (c < kShortest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return fail(start);
        uint8_t b;
        // Well-formed UTF-8 still fails when the page has no byte for the character; no substitute
        // is used here, unlike in transcodeTable.
        if (!table.byteOf(c, &b)) return fail(start);
        *out++ = char(b);
    }
    // Cuts the buffer, sized for the UTF-8 input, to the bytes written: C3 A9 on a page holding
    // U+00E9 shrinks from 2 to 1.
    bytes.resize(size_t(out - bytes.data()));
    return true;
}

}  // namespace zrt::codepage
