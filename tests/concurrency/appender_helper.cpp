// Appends records with memo texts to a shared table, as one of several programs at once.
// Arguments: table, worker number, record count (0: until killed), lock timeout in ms.
// Says "ready", starts at the line "go", says "done" after the close.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "workload.h"

namespace {

int fail(AREA* lpa, const char* step, int i) {
    std::fprintf(stderr, "appender: %s of record %d failed: %s\n", step, i,
                 lpa ? zrtLastErrorText(lpa) : "");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: appender_helper TABLE WORKER COUNT TIMEOUT_MS\n");
        return 2;
    }
    const std::string path = argv[1];
    const int worker = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    zrtSettingSet(ZRT_SET_LOCKTIMEOUT, uint32_t(std::atoi(argv[4])));

    AREA* t = zt::openTable(path, true);
    if (t == nullptr) return fail(nullptr, "open", 0);
    std::cout << "ready" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line) || line != "go") return 3;

    for (int i = 0; count == 0 || i < count; ++i) {
        if (zt::call<DBFM_LONG>(t, SLOT_APPEND, 1) != 0) return fail(t, "append", i);
        if (zt::putString(t, conc::kName, conc::recordName(worker, i)) != 0)
            return fail(t, "name", i);
        if (zt::putNumber(t, conc::kWorker, worker, 3, 0) != 0) return fail(t, "worker", i);
        if (zt::putString(t, conc::kNote, conc::memoText(worker, i)) != 0)
            return fail(t, "memo", i);
        if (zt::call<DBFM_VALUE>(t, SLOT_UNLOCK, nullptr) != 0) return fail(t, "write", i);
    }
    zt::closeArea(t);
    zrtUnloadDriver(zt::driverIndex());
    std::cout << "done" << std::endl;
    return 0;
}
