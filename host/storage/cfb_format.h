// The fixed facts of the compound file format (version 3, 512-byte sectors): sector and
// stream numbers with a special meaning, header offsets, the directory entry layout, and the
// order in which the names of one storage's children are kept.
#ifndef ZEPHDBF_HOST_STORAGE_CFB_FORMAT_H
#define ZEPHDBF_HOST_STORAGE_CFB_FORMAT_H

#include <cstdint>
#include <cstring>
#include <string>

#include "table/format/coding.h"

namespace zrt::cfb {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kMiniCutoff = 4096;  // streams below this size live in the mini stream
constexpr uint32_t kEntrySize = 128;
constexpr uint32_t kEntriesPerSector = kSectorSize / kEntrySize;
constexpr uint32_t kIdsPerSector = kSectorSize / 4;
constexpr uint32_t kHeaderDifatSlots = 109;
constexpr uint32_t kMaxNameUnits = 31;  // plus a terminator in 64 bytes
// A version-3 file stays below 2 GiB; so does every stream in it.
constexpr uint64_t kMaxFileSize = 0x80000000ull;
// How deep storages may nest (the root is level 0, its sub-storages level 1). The format sets
// no bound; this one lies far past what any program makes (an object store needs 1), and a
// store nested deeper is refused as damaged rather than walked.
constexpr uint32_t kMaxStorageDepth = 256;
inline std::string tooDeepText() {
    return "storages nested more than " + std::to_string(kMaxStorageDepth) + " levels deep";
}

constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Object types of a directory entry.
enum : uint8_t { kTypeUnused = 0, kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };
constexpr uint8_t kColourBlack = 1;

// Header offsets.
enum : uint32_t {
    kHdrMinorVersion = 0x18,
    kHdrMajorVersion = 0x1A,
    kHdrByteOrder = 0x1C,
    kHdrSectorShift = 0x1E,
    kHdrMiniSectorShift = 0x20,
    kHdrDirSectorCount = 0x28,
    kHdrFatSectorCount = 0x2C,
    kHdrFirstDirSector = 0x30,
    kHdrTransaction = 0x34,
    kHdrMiniCutoff = 0x38,
    kHdrFirstMiniFatSector = 0x3C,
    kHdrMiniFatSectorCount = 0x40,
    kHdrFirstDifatSector = 0x44,
    kHdrDifatSectorCount = 0x48,
    kHdrDifat = 0x4C
};

// Directory entry offsets.
enum : uint32_t {
    kEntName = 0x00,
    kEntNameLength = 0x40,
    kEntType = 0x42,
    kEntColour = 0x43,
    kEntLeft = 0x44,
    kEntRight = 0x48,
    kEntChild = 0x4C,
    kEntClsid = 0x50,
    kEntStateBits = 0x60,
    kEntCreated = 0x64,
    kEntModified = 0x6C,
    kEntStart = 0x74,
    kEntSize = 0x78
};

// Integers are little-endian, as in the table files.
using dbf::format::get16;
using dbf::format::get32;
using dbf::format::put16;
using dbf::format::put32;

inline uint64_t get64(const uint8_t* p) {
    return get32(p) | (uint64_t(get32(p + 4)) << 32);
}
inline void put64(uint8_t* p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// The upper-case form of one UTF-16 code unit, as the format compares names: the simple
// mapping of the Latin, Greek and Cyrillic letters; every other unit stands for itself.
char16_t upperUnit(char16_t c);

// The format's name order: a shorter name comes first; names of one length compare unit by
// unit in upper case. Names that compare equal cannot be siblings.
int compareNames(const std::u16string& a, const std::u16string& b);
struct NameLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        return compareNames(a, b) < 0;
    }
};

// True for a name that may stand in a directory entry: 1 to 31 units, none of / \ : !
bool validName(const std::u16string& name);

}  // namespace zrt::cfb

#endif
