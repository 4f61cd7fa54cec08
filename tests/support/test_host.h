// Test support: the driver loaded through the host (dlopen, never linked), temporary folders,
// and short ways to create, open and call work areas.
#ifndef ZEPHDBF_TESTS_SUPPORT_TEST_HOST_H
#define ZEPHDBF_TESTS_SUPPORT_TEST_HOST_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "driver/dbf.h"
#include "host/runtime.h"

namespace zt {

// The driver index of ZEPHDBF.RDD, loaded once per test process.
uint32_t driverIndex();

// A fresh folder under the system's temporary folder, removed with its files at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

struct FieldSpec {
    std::string name;
    char type;  // C N F D L M O
    uint32_t len = 0;
    uint32_t dec = 0;
};

// A new work area of the driver (not yet open); errors answer 1 unless a handler is set.
AREA* newArea();
// Creates a table through set-field-extent, add-field and create; null when create fails
// (the area is then released). The area stays open on the new table.
AREA* createTable(const std::string& path, const std::vector<FieldSpec>& fields,
                  bool shared = false);
// Opens a table; null when open fails (the area is then released).
AREA* openTable(const std::string& path, bool shared = false, bool readOnly = false);
// Closes (slot 34) and releases the area.
void closeArea(AREA* lpa);

// Calls a slot of the area's method table with the slot's signature F.
template <class F, class... Args>
int32_t call(AREA* lpa, uint32_t slot, Args... args) {
    // Go-to takes an unsigned record number: through the signed type a number at or above
    // 2^31 would pass as negative, and the call would be one of the wrong function type.
    if constexpr (std::is_same_v<F, DBFM_LONG>) {
        if (slot == SLOT_GOTO) {
            std::fprintf(stderr, "go-to is called through DBFM_ULONG, not DBFM_LONG\n");
            std::abort();
        }
    }
    return reinterpret_cast<F>(reinterpret_cast<WORKAREA*>(lpa)->lpMethods[slot])(lpa, args...);
}

inline DBFAREA* dbf(AREA* lpa) {
    return reinterpret_cast<DBFAREA*>(lpa);
}

// Field values by index, through get-value / put-value.
std::string getString(AREA* lpa, uint32_t index);  // C, M (and string results)
int32_t putString(AREA* lpa, uint32_t index, const std::string& text);
double getNumber(AREA* lpa, uint32_t index);
int32_t putNumber(AREA* lpa, uint32_t index, double value, uint32_t len, uint32_t dec);

// The whole content of a file, and writing one.
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A path in the source tree's fixtures and in the build folder.
std::string fixture(const std::string& name);
std::string buildPath(const std::string& name);

// Sets the host's lock timeout (which opens wait for too) for the life of the object.
class LockTimeout {
  public:
    explicit LockTimeout(uint32_t ms) : previous_(zrtSettingSet(ZRT_SET_LOCKTIMEOUT, ms)) {}
    ~LockTimeout() { zrtSettingSet(ZRT_SET_LOCKTIMEOUT, previous_); }

  private:
    uint32_t previous_;
};

}  // namespace zt

#endif
