// A program to kill at a random moment: "append TABLE" appends records with memo texts to the
// table in exclusive use until it is killed; "pack TABLE" packs the table and exits.
#include <cstdio>
#include <cstring>

#include "robust_tables.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: robust_crash_helper append|pack TABLE\n");
        return 2;
    }
    AREA* a = zt::openTable(argv[2]);
    if (a == nullptr) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[2], zrtLastErrorText(nullptr));
        return 1;
    }
    if (std::strcmp(argv[1], "pack") == 0) {
        int32_t r = zt::call<DBFM_AREA>(a, SLOT_PACK);
        zt::closeArea(a);
        return r == 0 ? 0 : 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (uint32_t i = rt::recCount(a) + 1;; ++i) {
        if (!rt::append(a, i, i, true)) {
            std::fprintf(stderr, "append %u failed: %s\n", i, zrtLastErrorText(nullptr));
            return 1;
        }
    }
}
