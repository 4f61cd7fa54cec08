// Appends records to a shared table whose CNT field is an autoincrement field, as one of
// several programs at once. Arguments: table, worker number, record count.
// Says "ready", starts at the line "go", says "done" after the close.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "workload.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: autoinc_appender_helper TABLE WORKER COUNT\n");
        return 2;
    }
    const int worker = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    zrtSettingSet(ZRT_SET_LOCKTIMEOUT, 20000);
    zrtSettingSet(ZRT_SET_OTHERLAYOUTS, 1);
    AREA* t = zt::openTable(argv[1], true);
    if (t == nullptr) return 1;
    std::cout << "ready" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line) || line != "go") return 3;
    for (int i = 0; i < count; ++i) {
        if (zt::call<DBFM_LONG>(t, SLOT_APPEND, 1) != 0 ||
            zt::putString(t, conc::kName, conc::recordName(worker, i)) != 0 ||
            zt::call<DBFM_VALUE>(t, SLOT_UNLOCK, nullptr) != 0) {
            std::fprintf(stderr, "autoinc appender: record %d: %s\n", i, zrtLastErrorText(t));
            return 1;
        }
    }
    zt::closeArea(t);
    zrtUnloadDriver(zt::driverIndex());
    std::cout << "done" << std::endl;
    return 0;
}
