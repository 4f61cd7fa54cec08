// Loading drivers: dlopen, the start-up entry RDDINIT with the generic layer's methods, the
// merged method table, and the making and giving back of work areas.
//
// The driver frees the parent table it keeps for a driver index when a work area with that
// index is released. So that every work area's parent table lives exactly as long as the
// work area, each work area gets a registration of its own: a driver index of its own, given
// to the driver's start-up entry when the area is made and ended through the driver's exit
// when it is given back. The work area carries that index in its first member from the start;
// callers put it into the open/create request.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "host/runtime.h"

namespace {

struct Driver {
    void* library = nullptr;
    DBFINIT init = nullptr;
    DBFMETHOD methods[DBF_METHOD_COUNT] = {};
    uint32_t areaSize = 0;
    uint32_t liveAreas = 0;
    bool registered = false;  // the load's own registration has not been ended yet
    std::string path;
};

// Index owners: a loaded driver's own index, or a work area's registration under a driver.
struct IndexEntry {
    bool used = false;
    uint32_t driver = 0;  // the index of the loaded driver this registration belongs to
};
IndexEntry indexes[DBF_MAX_DRIVERS];
std::unordered_map<uint32_t, std::unique_ptr<Driver>> drivers;
std::unordered_map<AREA*, uint32_t> areaIndexes;  // each work area's own registration

void message(char* out, size_t size, const std::string& text) {
    if (out != nullptr && size != 0) std::snprintf(out, size, "%s", text.c_str());
}

uint32_t takeIndex(uint32_t driver) {
    for (uint32_t i = 1; i < DBF_MAX_DRIVERS; ++i) {
        if (!indexes[i].used) {
            indexes[i] = {true, driver == 0 ? i : driver};
            return i;
        }
    }
    return 0;
}

void giveIndex(uint32_t i) {
    indexes[i] = {};
}

Driver* driverOf(uint32_t index) {
    auto it = drivers.find(index);
    return it == drivers.end() ? nullptr : it->second.get();
}

// Registers the driver under an index; the table receives the merged methods.
bool registerIndex(Driver* d, uint32_t index, DBFMETHOD* table, DBFERROR* error) {
    std::memcpy(table, zrtParentMethods(), sizeof(DBFMETHOD) * DBF_METHOD_COUNT);
    return d->init(DBF_INTERFACE_VERSION, table, 0, index, error) == 0;
}

void endRegistration(Driver* d) {
    uint32_t last = 0;
    reinterpret_cast<DBFM_EXIT>(d->methods[SLOT_EXIT])(&last);
}

void unloadIfUnused(uint32_t index) {
    Driver* d = driverOf(index);
    if (d == nullptr || d->registered || d->liveAreas != 0) return;
    dlclose(d->library);
    drivers.erase(index);
    giveIndex(index);
}

std::string refusalText(const std::string& path, const DBFERROR& e) {
    return "driver " + path + " refused the registration (interface version " +
           std::to_string(DBF_INTERFACE_VERSION) + "; sub-code " + std::to_string(e.uiSubCode) +
           ", general code " + std::to_string(e.uiGenCode) + ")";
}

}  // namespace

extern "C" {

void zrtMergeMethods(DBFMETHOD* lpDst, const DBFMETHOD* lpParent, const DBFMETHOD* lpOwn,
                     uint32_t uiCount) {
    for (uint32_t i = 0; i < uiCount; ++i) lpDst[i] = lpOwn[i] != nullptr ? lpOwn[i] : lpParent[i];
}

int32_t zrtLoadDriver(const char* lpszPath, char* lpszMessage, size_t uiMessageSize) {
    std::string path = lpszPath != nullptr ? lpszPath : "";
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        message(lpszMessage, uiMessageSize,
                "driver " + path + " not found: " + std::strerror(path.empty() ? ENOENT : errno));
        return -1;
    }
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        message(
            lpszMessage, uiMessageSize,
            "driver " + path + " cannot be loaded: " + (why != nullptr ? why : "unknown error"));
        return -1;
    }
    auto init = reinterpret_cast<DBFINIT>(dlsym(library, "RDDINIT"));
    if (init == nullptr) {
        dlclose(library);
        message(lpszMessage, uiMessageSize,
                "file " + path + " is not a driver: it does not export RDDINIT");
        return -1;
    }
    uint32_t index = takeIndex(0);
    if (index == 0) {
        dlclose(library);
        message(lpszMessage, uiMessageSize, "driver " + path + ": no free driver index");
        return -1;
    }
    auto owned = std::make_unique<Driver>();
    Driver* d = owned.get();
    d->library = library;
    d->init = init;
    d->path = path;
    DBFERROR error{};
    if (!registerIndex(d, index, d->methods, &error)) {
        message(lpszMessage, uiMessageSize, refusalText(path, error));
        dlclose(library);
        giveIndex(index);
        return -1;
    }
    d->registered = true;
    uint32_t size = 0;
    auto structSize = reinterpret_cast<DBFM_COUNT>(d->methods[SLOT_STRUCTSIZE]);
    if (structSize == nullptr || structSize(nullptr, &size) != 0 || size < sizeof(WORKAREA)) {
        message(lpszMessage, uiMessageSize,
                "driver " + path + " reports an unusable work-area size " + std::to_string(size));
        endRegistration(d);
        dlclose(library);
        giveIndex(index);
        return -1;
    }
    d->areaSize = size;
    drivers[index] = std::move(owned);
    message(lpszMessage, uiMessageSize, "");
    return static_cast<int32_t>(index);
}

int32_t zrtUnloadDriver(uint32_t uiDriverIndex) {
    Driver* d = driverOf(uiDriverIndex);
    if (d == nullptr || !d->registered) return -1;
    endRegistration(d);
    d->registered = false;
    unloadIfUnused(uiDriverIndex);
    return 0;
}

const DBFMETHOD* zrtDriverMethods(uint32_t uiDriverIndex) {
    Driver* d = driverOf(uiDriverIndex);
    return d == nullptr ? nullptr : d->methods;
}

AREA* zrtAreaNew(uint32_t uiDriverIndex) {
    Driver* d = driverOf(uiDriverIndex);
    if (d == nullptr || !d->registered) return nullptr;
    uint32_t own = takeIndex(uiDriverIndex);
    if (own == 0) return nullptr;
    auto* wa = static_cast<WORKAREA*>(std::calloc(1, d->areaSize));
    DBFERROR error{};
    if (wa == nullptr || !registerIndex(d, own, wa->lpMethods, &error)) {
        std::free(wa);
        giveIndex(own);
        return nullptr;
    }
    wa->area.uiDriverIndex = own;
    areaIndexes[&wa->area] = own;
    ++d->liveAreas;
    if (reinterpret_cast<DBFM_AREA>(wa->lpMethods[SLOT_NEW])(&wa->area) != 0) {
        zrtAreaRelease(&wa->area);
        return nullptr;
    }
    return &wa->area;
}

int32_t zrtAreaRelease(AREA* lpa) {
    auto it = areaIndexes.find(lpa);
    if (lpa == nullptr || it == areaIndexes.end()) return -1;
    uint32_t own = it->second;
    uint32_t driver = indexes[own].driver;
    Driver* d = driverOf(driver);
    auto* wa = reinterpret_cast<WORKAREA*>(lpa);
    // The driver frees the parent table kept under the area's index: make it the area's own,
    // whatever index the caller's request put there.
    lpa->uiDriverIndex = own;
    int32_t result = reinterpret_cast<DBFM_AREA>(wa->lpMethods[SLOT_RELEASE])(lpa);
    endRegistration(d);
    areaIndexes.erase(it);
    giveIndex(own);
    std::free(wa);
    --d->liveAreas;
    unloadIfUnused(driver);
    return result;
}

}  // extern "C"
