// A compound file from arbitrary bytes: open it, read the object count and an object's type.
#include <string>

#include "fuzz/fuzz_area.h"

// Writes the input over the previous run's file, opens it as a storage and calls the reading
// functions on it; results go unchecked beyond null and error tests, because only a crash or
// sanitizer report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::folder() + "/t.DFL";
    fuzz::writeFile(path, data, size);
    // Widening byte by byte is correct only for ASCII, which the path built by folder() is.
    std::u16string wide(path.begin(), path.end());
    HostStorage* root = nullptr;
    if (StgOpenStorage(wide.c_str(), nullptr, STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                       nullptr, 0, &root) != 0) {
        return 0;
    }
    HostStream* count = nullptr;
    if (IStorage_OpenStream(root, u"Number of Substorages", STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                            &count) == 0) {
        uint8_t bytes[8];
        uint32_t read = 0;
        IStream_Read(count, bytes, sizeof bytes, &read);
        IStream_Release(count);
    }
    HostString* name = zrtStrFromText("PHOTO1");
    HostString* type = zrtStorageTypeText(root, name);
    // An unreadable type or object is an ordinary outcome here; whatever was obtained is released
    // before the root.
    if (type != nullptr) {
        HostObject* object = zrtObjectLoad(root, name, type);
        if (object != nullptr) zrtObjectRelease(object);
        zrtStrRelease(type);
    }
    zrtStrRelease(name);
    IStorage_Release(root);
    return 0;
}
