// The typed byte blob and the reference counts of host objects.
#include <cerrno>
#include <new>

#include "host/objects/host_object.h"
#include "host/runtime.h"

extern "C" {

HostObject* zrtBlobNew(const char* lpszTypeText, const void* lpBytes, size_t n) {
    // Null bytes are accepted only with n 0, which makes an empty blob.
    if (!lpBytes && n) return nullptr;
    try {
        auto* o = new HostObject;
        o->typeText = lpszTypeText ? lpszTypeText : "";
        const auto* b = static_cast<const uint8_t*>(lpBytes);
        o->bytes.assign(b, b + n);
        return o;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

const uint8_t* zrtBlobBytes(HostObject* lpObject, size_t* lpuiSize) {
    if (lpuiSize) *lpuiSize = lpObject ? lpObject->bytes.size() : 0;
    // An empty blob's data pointer may be null too, so null alone does not prove a missing object.
    return lpObject ? lpObject->bytes.data() : nullptr;
}

const char* zrtObjectTypeText(HostObject* lpObject) {
    return lpObject ? lpObject->typeText.c_str() : nullptr;
}

void zrtObjectHold(HostObject* lpObject) {
    // Relaxed order suffices because the caller already holds a reference that keeps the object
    // alive.
    if (lpObject) lpObject->refs.fetch_add(1, std::memory_order_relaxed);
}

void zrtObjectRelease(HostObject* lpObject) {
    // fetch_sub returns the count before the decrement, so 1 marks the last holder; acq_rel makes
    // the other holders' writes visible before the delete.
    if (lpObject && lpObject->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete lpObject;
}

}  // extern "C"
