// The host's numbered settings with their defaults. Records are read in loops that ask for a
// setting each time (the deleted-records setting on every skip), so a look-up is a short scan
// of a fixed table; numbers nobody defined are kept aside.
#include <array>
#include <unordered_map>

#include "driver/host_services.h"

namespace {

struct Setting {
    uint32_t number;
    uint32_t value;
};

std::array<Setting, 13> known = {{
    {ZRT_SET_DELETED, 0},
    {ZRT_SET_ANSICONV, 1},
    {ZRT_SET_NEWANSI, 1},
    {ZRT_SET_WINCP, 1252},
    {ZRT_SET_DOSCP, 437},
    {ZRT_SET_LOCKTIMEOUT, 2000},
    {ZRT_SET_CACHEPAGES, 65536},
    {ZRT_SET_SORTMEMORY, 65536},
    {ZRT_SET_OBJECTS, 1},
    {ZRT_SET_WRITETHROUGH, 0},
    {ZRT_SET_LOCKSTYLE, ZRT_LOCKSTYLE_OFD},
    {ZRT_SET_OTHERLAYOUTS, 0},
    {ZRT_SET_CACHEBUDGET, 65536},
}};

std::unordered_map<uint32_t, uint32_t>& others() {
    static std::unordered_map<uint32_t, uint32_t> values;
    return values;
}

uint32_t* slotOf(uint32_t number) {
    for (Setting& s : known) {
        if (s.number == number) return &s.value;
    }
    return nullptr;
}

}  // namespace

extern "C" {

uint32_t zrtSettingGet(uint32_t uiSetting) {
    if (const uint32_t* slot = slotOf(uiSetting)) return *slot;
    auto it = others().find(uiSetting);
    return it == others().end() ? 0 : it->second;
}

uint32_t zrtSettingSet(uint32_t uiSetting, uint32_t uiValue) {
    uint32_t* slot = slotOf(uiSetting);
    if (slot == nullptr) slot = &others()[uiSetting];
    uint32_t previous = *slot;
    *slot = uiValue;
    return previous;
}

}  // extern "C"
