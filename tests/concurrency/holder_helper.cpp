// Holds locks on a shared table for another program's test, one command a line on stdin,
// one answer a line on stdout ("ok", "refused" or "error TEXT").
// Argument: table. Commands: "lock N" (record N, added to those held), "file", "header",
// "put N TEXT" (the name of record N, left hot: not written), "memo N TEXT", "unlock",
// "unheader", "append", "close".
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "workload.h"

namespace {

std::string lockAnswer(AREA* t, uint32_t method, uint32_t recNo) {
    DBFLOCKINFO info{};
    info.itemId.uiType = recNo ? DBF_T_INTEGER : DBF_T_NIL;
    info.itemId.ulValue = recNo;
    info.uiMethod = method;
    if (zt::call<DBFM_LOCK>(t, SLOT_LOCK, &info) != 0) return "error lock";
    return info.fResult ? "ok" : "refused";
}

std::string answer(AREA* t, int result) {
    return result == 0 ? "ok" : std::string("error ") + zrtLastErrorText(t);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: holder_helper TABLE\n");
        return 2;
    }
    zrtSettingSet(ZRT_SET_LOCKTIMEOUT, 0);
    AREA* t = zt::openTable(argv[1], true);
    if (t == nullptr) {
        std::cout << "error open" << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command, text;
        uint32_t n = 0;
        in >> command;
        std::string reply;
        if (command == "lock" && in >> n) {
            reply = lockAnswer(t, DBF_LOCK_MULTIPLE, n);
        } else if (command == "file") {
            reply = lockAnswer(t, DBF_LOCK_FILE, 0);
        } else if (command == "header") {
            reply = zt::call<DBFM_LONG>(t, SLOT_HEADERLOCK, 0) == 0 ? "ok" : "refused";
        } else if ((command == "put" || command == "memo") && in >> n >> text) {
            int r = zt::call<DBFM_ULONG>(t, SLOT_GOTO, uint32_t(n));
            if (r == 0) r = zt::putString(t, command == "put" ? conc::kName : conc::kNote, text);
            reply = answer(t, r);
        } else if (command == "unlock") {
            reply = answer(t, zt::call<DBFM_VALUE>(t, SLOT_UNLOCK, nullptr));
        } else if (command == "unheader") {
            reply = answer(t, zt::call<DBFM_LONG>(t, SLOT_HEADERLOCK, 1));
        } else if (command == "append") {
            reply = answer(t, zt::call<DBFM_LONG>(t, SLOT_APPEND, 1));
        } else if (command == "close") {
            zt::closeArea(t);
            zrtUnloadDriver(zt::driverIndex());
            std::cout << "ok" << std::endl;
            return 0;
        } else {
            reply = "error unknown command";
        }
        std::cout << reply << std::endl;
    }
    zt::closeArea(t);
    zrtUnloadDriver(zt::driverIndex());
    return 0;
}
