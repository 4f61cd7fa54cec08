// A table (and memo file) from arbitrary bytes: open, read every field of every record, close.
// The input is the table's bytes, optionally followed by "\xFFMEMO" and the memo file's bytes.
// Inputs of odd length are read with other software's layouts on (level 7, the extended one,
// level-4 DBT and FPT memo files), even ones with the standard layout alone.
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_area.h"

namespace {

template <class F, class... Args>
int32_t call(AREA* a, uint32_t slot, Args... args) {
    return reinterpret_cast<F>(reinterpret_cast<WORKAREA*>(a)->lpMethods[slot])(a, args...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find("\xFFMEMO");
    std::string_view table = input.substr(0, split);
    std::string base = fuzz::folder() + "/t";
    fuzz::writeFile(base + ".dbf", reinterpret_cast<const uint8_t*>(table.data()), table.size());
    std::remove((base + ".dbt").c_str());
    if (split != std::string_view::npos) {
        std::string_view memo = input.substr(split + 5);
        fuzz::writeFile(base + ".dbt", reinterpret_cast<const uint8_t*>(memo.data()), memo.size());
    }
    uint32_t driver = fuzz::driver();
    zrtSettingSet(ZRT_SET_OTHERLAYOUTS, uint32_t(size % 2));
    AREA* area = zrtAreaNew(driver);
    if (area == nullptr) return 0;
    DBFOPENINFO request{};
    request.uiDriverIndex = area->uiDriverIndex;
    std::strcpy(request.szFileName, (base + ".dbf").c_str());
    request.fReadOnly = 1;
    if (call<DBFM_OPEN>(area, SLOT_OPEN, &request) == 0) {
        uint32_t count = 0;
        call<DBFM_COUNT>(area, SLOT_RECCOUNT, &count);
        for (uint32_t r = 1; r <= count && r <= 64; ++r) {
            call<DBFM_ULONG>(area, SLOT_GOTO, r);
            for (uint32_t f = 0; f < area->uiFieldCount; ++f) {
                DBFVALUE v{};
                call<DBFM_FIELDVALUE>(area, SLOT_GETVALUE, f, &v);
                zrtValueClear(&v);
            }
        }
    }
    call<DBFM_AREA>(area, SLOT_CLOSE);
    zrtAreaRelease(area);
    return 0;
}
