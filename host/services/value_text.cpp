// The text form of a value as the host displays it.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "driver/host_services.h"
#include "host/runtime.h"
#include "host/services/host_string.h"

extern "C" HostString* zrtValueText(uint64_t ulValue, uint32_t uiType) {
    char buf[64];
    switch (uiType) {
        // For the string types ulValue is a HostString pointer. The length is passed along with
        // the bytes, so a zero byte inside the text does not cut it short.
        case DBF_T_STRING:
        case DBF_T_STRING17:
        case DBF_T_MEMO: {
            auto* s = reinterpret_cast<HostString*>(static_cast<uintptr_t>(ulValue));
            if (s == nullptr) return zrtStrFromText("");
            return zrtStrFromBytes(zrtStrText(s), zrtStrLen(s));
        }
        case DBF_T_INTEGER: {
            // Only the low 32 bits count: -5, held sign-extended in 64 bits, comes back as -5. The
            // longest result has 11 characters, so buf cannot overflow.
            auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), static_cast<int32_t>(ulValue));
            return zrtStrFromBytes(buf, static_cast<uint32_t>(end - buf));
        }
        case DBF_T_NUMBER:
        case DBF_T_NUMBER12: {
            double d;
            std::memcpy(&d, &ulValue, sizeof(d));
            // Gives the shortest text that reads back as the same double, so 0.1 shows as "0.1".
            // No terminator is written; the length comes from end.
            auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), d);
            return zrtStrFromBytes(buf, static_cast<uint32_t>(end - buf));
        }
        case DBF_T_DATE:
            return zrtStrFromText(zrtDateToText(static_cast<uint32_t>(ulValue)));
        case DBF_T_LOGICAL:
            return zrtStrFromText(ulValue != 0 ? "T" : "F");
        case DBF_T_OBJECT:
            // The empty object shows as nothing, so that a stored object described without
            // object support reads "Object (type)".
            return zrtStrFromText(ulValue == 0 ? "" : zrtMessageText(437));
        case DBF_T_NIL:
            return zrtStrFromText("");
        default:
            // A type without a case shows its raw bits, 255 as "0xff".
            std::snprintf(buf, sizeof(buf), "0x%llx", static_cast<unsigned long long>(ulValue));
            return zrtStrFromText(buf);
    }
}
