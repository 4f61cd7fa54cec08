// Short ways to build, read and inspect compound files in the storage tests.
#ifndef ZEPHDBF_TESTS_STORAGE_STORAGE_TEST_UTIL_H
#define ZEPHDBF_TESTS_STORAGE_STORAGE_TEST_UTIL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/storage/storage.h"

namespace st {

// UTF-16 of an ASCII text.
inline std::u16string w(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
std::string narrow(const std::u16string& s);

// A storage or stream reference that is released at the end of its scope.
struct Stg {
    HostStorage* p = nullptr;
    Stg() = default;
    explicit Stg(HostStorage* s) : p(s) {}
    ~Stg() { IStorage_Release(p); }
    Stg(const Stg&) = delete;
    Stg& operator=(const Stg&) = delete;
};
struct Stm {
    HostStream* p = nullptr;
    ~Stm() { IStream_Release(p); }
};

int32_t createDoc(const std::string& path, uint32_t mode, Stg& out);
int32_t openDoc(const std::string& path, uint32_t mode, Stg& out);
// Creates (replacing) a stream of the storage holding the bytes.
int32_t putStream(HostStorage* stg, const std::string& name, const std::vector<uint8_t>& bytes);
// The bytes of a stream; false when it cannot be opened.
bool getStream(HostStorage* stg, const std::string& name, std::vector<uint8_t>& bytes);

// Every element below a storage: path ("A/B/name") -> -1 for a storage, else stream size.
std::map<std::string, int64_t> listTree(HostStorage* stg);
// The same listing as another program sees it (python3-olefile, gsf list); an empty map
// with the tool's complaint in *error when it fails.
std::map<std::string, int64_t> listWithOlefile(const std::string& path, std::string* error);
std::map<std::string, int64_t> listWithGsf(const std::string& path, std::string* error);
// The bytes of one stream as the other program reads it.
std::vector<uint8_t> catWithOlefile(const std::string& path, const std::string& stream);

// Bytes that differ from stream to stream and position to position.
inline std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = uint8_t(x);
    }
    return v;
}

}  // namespace st

#endif
