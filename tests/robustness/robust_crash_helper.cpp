// A program to kill at a random moment: "append TABLE" appends records with memo texts to the
// table in exclusive use until it is killed, flushing every ten records and writing the number
// of records flushed to TABLE.flushed; "objects TABLE" appends records with objects in
// exclusive use, flushing every ten and closing and opening the table again every forty (the
// object store is committed only then); "pack TABLE" packs the table and exits.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "robust_tables.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: robust_crash_helper append|objects|pack TABLE\n");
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
    if (std::strcmp(argv[1], "objects") == 0) {
        for (uint32_t i = rt::recCount(a) + 1;; ++i) {
            if (zt::call<DBFM_LONG>(a, SLOT_APPEND, int32_t(0)) != 0 ||
                zt::putString(a, rt::kName, rt::nameOf(i)) != 0 ||
                rt::putObject(a, rt::kPicture, rt::objectOf(i)) != 0) {
                std::fprintf(stderr, "append %u failed: %s\n", i, zrtLastErrorText(nullptr));
                return 1;
            }
            if (i % 10 == 0 && zt::call<DBFM_AREA>(a, SLOT_FLUSH) != 0) return 1;
            if (i % 40 != 0) continue;
            zt::closeArea(a);
            a = zt::openTable(argv[2]);
            if (a == nullptr) return 1;
        }
    }
    const std::string progress = std::string(argv[2]) + ".flushed";
    int fd = ::open(progress.c_str(), O_WRONLY | O_CREAT, 0644);
    for (uint32_t i = rt::recCount(a) + 1;; ++i) {
        if (!rt::append(a, i, i, true)) {
            std::fprintf(stderr, "append %u failed: %s\n", i, zrtLastErrorText(nullptr));
            return 1;
        }
        if (i % 10 != 0) continue;
        if (zt::call<DBFM_AREA>(a, SLOT_FLUSH) != 0) {
            std::fprintf(stderr, "flush failed: %s\n", zrtLastErrorText(nullptr));
            return 1;
        }
        char text[16];
        int n = std::snprintf(text, sizeof text, "%10u", i);
        if (::pwrite(fd, text, size_t(n), 0) != n) return 1;
    }
}
