// Turning a file name of the Windows code page into UTF-16, as the store's name is opened.
#include "driver/host_services.h"
#include "host/codepage/codepage.h"

extern "C" int32_t MultiByteToWideChar(const char* lpszText, char16_t* lpwszOut,
                                       int32_t iCapacity) {
    if (!lpszText || !lpwszOut || iCapacity <= 0) return 0;
    uint32_t page = zrtSettingGet(ZRT_SET_WINCP);
    bool known = zrt::codepage::known(page);
    int32_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(lpszText);; ++p) {
        if (n == iCapacity) return 0;  // the text and its terminator do not fit
        if (*p == 0) {
            lpwszOut[n++] = 0;
            return n;
        }
        // A page this host does not know is read as Latin-1.
        char32_t c = known ? zrt::codepage::toUnicode(page, *p) : char32_t(*p);
        lpwszOut[n++] = c > 0xFFFF ? u'?' : char16_t(c);
    }
}
