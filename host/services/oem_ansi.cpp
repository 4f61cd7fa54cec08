// The in-place conversion between the DOS code page (setting 114) and the Windows code page
// (setting 113), byte for byte through the transcoding tables of the two pages.
#include "driver/host_services.h"
#include "host/codepage/codepage.h"

namespace {

void convert(const uint8_t* table, const char* src, char* dst, uint32_t n) {
    const auto* in = reinterpret_cast<const uint8_t*>(src);
    auto* out = reinterpret_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < n; ++i) out[i] = table[in[i]];
}

}  // namespace

extern "C" {

void zrtOemToAnsi(const char* lpSrc, char* lpDst, uint32_t n) {
    convert(
        zrt::codepage::transcodeTable(zrtSettingGet(ZRT_SET_DOSCP), zrtSettingGet(ZRT_SET_WINCP)),
        lpSrc, lpDst, n);
}

void zrtAnsiToOem(const char* lpSrc, char* lpDst, uint32_t n) {
    convert(
        zrt::codepage::transcodeTable(zrtSettingGet(ZRT_SET_WINCP), zrtSettingGet(ZRT_SET_DOSCP)),
        lpSrc, lpDst, n);
}

}  // extern "C"
