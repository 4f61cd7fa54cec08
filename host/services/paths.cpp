// Splitting a path into drive, directory, name and extension. POSIX paths have no drive: it
// comes out empty. The directory keeps its final '/', the extension its '.'.
#include <cstring>

#include "driver/host_services.h"

namespace {

constexpr size_t kPart = 260;

void put(char* out, const char* from, size_t n) {
    if (out == nullptr) return;
    if (n >= kPart) n = kPart - 1;
    std::memcpy(out, from, n);
    out[n] = '\0';
}

}  // namespace

extern "C" void zrtSplitPath(const char* lpszPath, char* lpszDrive, char* lpszDir, char* lpszName,
                             char* lpszExt) {
    if (lpszPath == nullptr) lpszPath = "";
    size_t len = std::strlen(lpszPath);
    const char* slash = std::strrchr(lpszPath, '/');
    size_t base = slash == nullptr ? 0 : static_cast<size_t>(slash - lpszPath) + 1;
    const char* dot = std::strrchr(lpszPath + base, '.');
    // A leading dot names a hidden file, not an extension.
    size_t ext =
        dot == nullptr || dot == lpszPath + base ? len : static_cast<size_t>(dot - lpszPath);
    put(lpszDrive, "", 0);
    put(lpszDir, lpszPath, base);
    put(lpszName, lpszPath + base, ext - base);
    put(lpszExt, lpszPath + ext, len - ext);
}
