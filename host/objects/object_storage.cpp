// Saving objects into sub-storages of an object store and rebuilding them from there.
#include <cerrno>
#include <new>

#include "host/objects/host_object.h"
#include "host/runtime.h"
#include "host/storage/storage.h"

namespace {

using zrt::objects::kContentsStreamName;
using zrt::objects::kTypeStreamName;

// The UTF-16 name of a sub-storage from its host string; false when it is no valid name.
bool wideName(HostString* name, char16_t (&out)[32]) {
    return name && MultiByteToWideChar(zrtStrText(name), out, 32) > 1;
}

bool writeStream(HostStorage* stg, const char16_t* name, const void* bytes, size_t n) {
    if (n > UINT32_MAX) {
        errno = EFBIG;  // a stream's length is 32 bits in the store
        return false;
    }
    HostStream* s = nullptr;
    uint32_t written = 0;
    bool ok = IStorage_CreateStream(stg, name, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                                    &s) == 0 &&
              IStream_Write(s, bytes, uint32_t(n), &written) == 0 && written == n;
    IStream_Release(s);
    return ok;
}

// The bytes of a stream of the named sub-storage; false with errno ENOENT when either is
// missing, ENOMEM when memory cannot hold them, or the error of the read that failed, so that
// the caller tells a missing object from one it could not read.
bool readStream(HostStorage* root, HostString* lpName, const char16_t* stream,
                std::vector<uint8_t>& out) {
    char16_t name[32];
    if (!root || !wideName(lpName, name)) {
        errno = ENOENT;
        return false;
    }
    HostStorage* sub = nullptr;
    HostStream* s = nullptr;
    uint64_t size = 0;
    uint32_t got = 0;
    int error = ENOENT;
    bool ok = IStorage_OpenStorage(root, name, STGM_SHARE_EXCLUSIVE, &sub) == 0 &&
              IStorage_OpenStream(sub, stream, STGM_SHARE_EXCLUSIVE, &s) == 0 &&
              IStream_Size(s, &size) == 0;
    if (ok && size > UINT32_MAX) {
        ok = false;
        error = ENOMEM;
    }
    if (ok) {
        try {
            out.resize(size_t(size));
            errno = 0;
            ok = IStream_Read(s, out.data(), uint32_t(size), &got) == 0 && got == size;
            if (!ok) error = errno != 0 && errno != ENOENT && errno != ENOMEM ? errno : EIO;
        } catch (const std::bad_alloc&) {
            ok = false;
            error = ENOMEM;
        }
    }
    IStream_Release(s);
    IStorage_Release(sub);
    if (!ok) errno = error;
    return ok;
}

}  // namespace

extern "C" {

int32_t zrtObjectSupport(uint32_t uiA, uint32_t uiB) {
    return uiA == 437 && uiB == 439 && zrtSettingGet(ZRT_SET_OBJECTS) != 0;
}

int32_t zrtObjectSave(HostStorage* lpRoot, HostString* lpName, HostObject* lpObject) {
    char16_t name[32];
    if (!lpRoot || !lpObject || !wideName(lpName, name)) return 0;
    HostStorage* sub = nullptr;
    // A sub-storage left under this name by an earlier, uncounted save is replaced.
    if (IStorage_CreateStorage(lpRoot, name, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                               &sub) != 0)
        return 0;
    bool ok =
        writeStream(sub, kTypeStreamName, lpObject->typeText.data(), lpObject->typeText.size()) &&
        writeStream(sub, kContentsStreamName, lpObject->bytes.data(), lpObject->bytes.size());
    IStorage_Release(sub);
    // Half an object is no object: what was made is taken away again.
    if (!ok) IStorage_DestroyElement(lpRoot, name);
    return ok;
}

HostString* zrtStorageTypeText(HostStorage* lpRoot, HostString* lpName) {
    std::vector<uint8_t> text;
    if (!readStream(lpRoot, lpName, kTypeStreamName, text)) return nullptr;
    return zrtStrFromBytes(text.data(), uint32_t(text.size()));
}

HostObject* zrtObjectLoad(HostStorage* lpRoot, HostString* lpName, HostString* lpTypeText) {
    std::vector<uint8_t> bytes;
    if (!readStream(lpRoot, lpName, kContentsStreamName, bytes)) return nullptr;
    std::string type;
    if (lpTypeText) type.assign(zrtStrText(lpTypeText), zrtStrLen(lpTypeText));
    return zrtBlobNew(type.c_str(), bytes.data(), bytes.size());
}

}  // extern "C"
