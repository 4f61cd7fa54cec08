// Host values: holding locations for the length of a call, clearing values and the value
// makers programs use.
#include <cstring>
#include <vector>

#include "driver/host_services.h"
#include "host/runtime.h"
#include "host/services/host_string.h"

namespace {

// A location held by zrtHold, with the reference it took, so that the release drops exactly
// what was held even when the location was overwritten in between.
struct Held {
    // Serves only as an identity to match on; zrtRelease does not read through it.
    void* location;
    int32_t kind;
    uint32_t type;
    void* reference;
};
// Open holds, oldest first. One location may stand here several times, once for each zrtHold.
std::vector<Held> held;

// Must cover the same types as releaseReference, or counts drift apart. Types that carry no
// reference pass through untouched.
void holdReference(uint32_t type, void* reference) {
    if (reference == nullptr) return;
    if (zrt::isStringType(type)) {
        zrtStrHold(static_cast<HostString*>(reference));
    } else if (type == DBF_T_OBJECT) {
        zrtObjectHold(static_cast<HostObject*>(reference));
    }
}

void releaseReference(uint32_t type, void* reference) {
    if (reference == nullptr) return;
    if (zrt::isStringType(type)) {
        zrtStrRelease(static_cast<HostString*>(reference));
    } else if (type == DBF_T_OBJECT) {
        zrtObjectRelease(static_cast<HostObject*>(reference));
    }
}

// The result is a real pointer only for string and object types. For an integer 5 it is a
// meaningless address, which releaseReference ignores because it tests the type.
void* valueReference(const DBFVALUE* v) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(v->ulValue));
}

}  // namespace

extern "C" {

void zrtHold(void* lpLocation, int32_t /*iOption*/, int32_t iKind) {
    if (lpLocation == nullptr) return;
    // A value without a reference is entered too, as an empty hold, so that its release finds this
    // entry and not an older one for the same location.
    Held h{lpLocation, iKind, DBF_T_NIL, nullptr};
    // Kind 0 means the location holds a bare HostString pointer; with other kinds it is a whole
    // DBFVALUE.
    if (iKind == 0) {
        h.type = DBF_T_STRING;
        h.reference = *static_cast<HostString**>(lpLocation);
    } else {
        const auto* v = static_cast<const DBFVALUE*>(lpLocation);
        if (zrt::isStringType(v->uiType) || v->uiType == DBF_T_OBJECT) {
            h.type = v->uiType;
            h.reference = valueReference(v);
        }
    }
    holdReference(h.type, h.reference);
    held.push_back(h);
}

void zrtRelease(void* lpLocation, int32_t iKind) {
    // The newest match goes first, so nested holds unwind in reverse. If a location was held with
    // string A, overwritten with B and held again, the first release drops B and the second A.
    // Without a match nothing happens.
    for (size_t i = held.size(); i-- > 0;) {
        if (held[i].location == lpLocation && held[i].kind == iKind) {
            // Copied because erase moves later entries into this slot or ends its life.
            Held h = held[i];
            held.erase(held.begin() + static_cast<ptrdiff_t>(i));
            releaseReference(h.type, h.reference);
            return;
        }
    }
}

void zrtValueClear(DBFVALUE* lpValue) {
    if (lpValue == nullptr) return;
    // Has to come before the memset, which wipes the type and the pointer it needs.
    releaseReference(lpValue->uiType, valueReference(lpValue));
    std::memset(lpValue, 0, sizeof(*lpValue));
}

void zrtValueInt(DBFVALUE* lpValue, int32_t lValue) {
    // Sign-extended, so -1 sets all 64 bits; readers cast back to 32 bits. Like the other makers,
    // this overwrites the old content without releasing it, so a value that owns a string or
    // object must be cleared first.
    lpValue->ulValue = static_cast<uint64_t>(static_cast<int64_t>(lValue));
    lpValue->uiType = DBF_T_INTEGER;
    lpValue->uiLen = 0;
    lpValue->uiDec = 0;
}

void zrtValueNumber(DBFVALUE* lpValue, double dValue, uint32_t uiLen, uint32_t uiDec) {
    std::memcpy(&lpValue->ulValue, &dValue, sizeof(dValue));
    lpValue->uiType = DBF_T_NUMBER;
    lpValue->uiLen = static_cast<uint16_t>(uiLen);
    lpValue->uiDec = static_cast<uint16_t>(uiDec);
}

double zrtValueDouble(const DBFVALUE* lpValue) {
    if (lpValue == nullptr) return 0.0;
    switch (lpValue->uiType) {
        case DBF_T_INTEGER:
            return static_cast<double>(static_cast<int32_t>(lpValue->ulValue));
        case DBF_T_NUMBER:
        case DBF_T_NUMBER12: {
            double d;
            std::memcpy(&d, &lpValue->ulValue, sizeof(d));
            return d;
        }
        case DBF_T_DATE:
        case DBF_T_LOGICAL:
            // A date counts as its day number, a logical as 0 or 1 when zrtValueLogical made it.
            return static_cast<double>(lpValue->ulValue);
        default:
            return 0.0;
    }
}

void zrtValueDate(DBFVALUE* lpValue, uint32_t ulJulian) {
    lpValue->ulValue = ulJulian;
    lpValue->uiType = DBF_T_DATE;
    lpValue->uiLen = 0;
    lpValue->uiDec = 0;
}

void zrtValueLogical(DBFVALUE* lpValue, int32_t fValue) {
    lpValue->ulValue = fValue != 0 ? 1 : 0;
    lpValue->uiType = DBF_T_LOGICAL;
    lpValue->uiLen = 0;
    lpValue->uiDec = 0;
}

void zrtValueString(DBFVALUE* lpValue, const void* lpBytes, uint32_t n) {
    // The value takes over the new string without a further hold; zrtValueClear later releases it.
    lpValue->ulValue = reinterpret_cast<uintptr_t>(zrtStrFromBytes(lpBytes, n));
    lpValue->uiType = DBF_T_STRING;
    lpValue->uiLen = 0;
    lpValue->uiDec = 0;
}

void zrtValueObject(DBFVALUE* lpValue, HostObject* lpObject) {
    // The value takes a hold of its own, so the caller's reference is unaffected. A null object is
    // allowed and stored as 0.
    if (lpObject != nullptr) zrtObjectHold(lpObject);
    lpValue->ulValue = reinterpret_cast<uintptr_t>(lpObject);
    lpValue->uiType = DBF_T_OBJECT;
    lpValue->uiLen = 0;
    lpValue->uiDec = 0;
}

}  // extern "C"
