// Prints records of the benchmark's data, made by the generator, for checkers written in
// other languages: one line per index given, "INDEX NAME CITY CENTS YYYYMMDD ACTIVE" with a
// tab between the values and ACTIVE as 0 or 1.
//
//   zephdbf_bench_records INDEX...
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "bench/generator.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const uint64_t index = std::strtoull(argv[i], nullptr, 10);
        const bench::Record r = bench::record(index);
        std::printf("%" PRIu64 "\t%s\t%s\t%" PRId64 "\t%04d%02d%02d\t%d\n", index, r.name.c_str(),
                    r.city.c_str(), r.cents, r.year, r.month, r.day, r.active ? 1 : 0);
    }
    return 0;
}
