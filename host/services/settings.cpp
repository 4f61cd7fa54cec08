// The host's numbered settings with their defaults.
#include <unordered_map>

#include "driver/host_services.h"

namespace {

std::unordered_map<uint32_t, uint32_t>& settings() {
    static std::unordered_map<uint32_t, uint32_t> values = {
        {ZRT_SET_NEWANSI, 1},       {ZRT_SET_WINCP, 1252},       {ZRT_SET_DOSCP, 437},
        {ZRT_SET_DELETED, 0},       {ZRT_SET_ANSICONV, 1},       {ZRT_SET_LOCKTIMEOUT, 2000},
        {ZRT_SET_CACHEPAGES, 65536}, {ZRT_SET_SORTMEMORY, 65536}, {ZRT_SET_OBJECTS, 1},
    };
    return values;
}

}  // namespace

extern "C" {

uint32_t zrtSettingGet(uint32_t uiSetting) {
    auto& values = settings();
    auto it = values.find(uiSetting);
    return it == values.end() ? 0 : it->second;
}

uint32_t zrtSettingSet(uint32_t uiSetting, uint32_t uiValue) {
    uint32_t& slot = settings()[uiSetting];
    uint32_t previous = slot;
    slot = uiValue;
    return previous;
}

}  // extern "C"
