// A separate program that appends records with memo texts to a shared table, so that tests
// can run several at once: memo_append_helper TABLE TAG COUNT. Exits 0 when all were written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "stores/memo_text_of.h"
#include "support/test_host.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string tag = argv[2];
    const int count = std::atoi(argv[3]);
    zrtSettingSet(ZRT_SET_LOCKTIMEOUT, 20000);
    AREA* lpa = zt::openTable(argv[1], true);
    if (!lpa) return 3;
    for (int i = 0; i < count; ++i) {
        if (zt::call<DBFM_LONG>(lpa, SLOT_APPEND, int32_t(1)) != 0) return 4;
        if (zt::putString(lpa, 0, tag + std::to_string(i)) != 0) return 5;
        if (zt::putString(lpa, 1, memo::textOf(tag, i)) != 0) return 6;
        if (zt::call<DBFM_AREA>(lpa, SLOT_GOCOLD) != 0) return 7;
    }
    zt::closeArea(lpa);
    return 0;
}
