// A table (and memo file) from arbitrary bytes: zdbf check --repair, then a second repair that
// must change nothing. The input is the table's bytes, optionally followed by "\xFFMEMO" and the
// memo file's bytes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "cli/commands.h"
#include "fuzz/fuzz_area.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void repair(zdbf::Session& session, const std::string& table) {
    try {
        zdbf::cmdCheck(session, table, true);
    } catch (const std::exception&) {
        // A file that cannot be opened or written is an answer too.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zdbf::Session session([] {
        zdbf::Globals g;
        g.lockTimeout = 0;
        return g;
    }());
    static std::ostringstream sink;
    std::cout.rdbuf(sink.rdbuf());
    sink.str({});

    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\xFFMEMO");
    const std::string_view table = input.substr(0, split);
    const std::string base = fuzz::folder() + "/t";
    fuzz::writeFile(base + ".dbf", reinterpret_cast<const uint8_t*>(table.data()), table.size());
    std::remove((base + ".dbt").c_str());
    if (split != std::string_view::npos) {
        const std::string_view memo = input.substr(split + 5);
        fuzz::writeFile(base + ".dbt", reinterpret_cast<const uint8_t*>(memo.data()), memo.size());
    }
    repair(session, base + ".dbf");
    const std::string once = slurp(base + ".dbf"), memoOnce = slurp(base + ".dbt");
    repair(session, base + ".dbf");
    // A repair settles: what the first mended, the second finds mended.
    if (slurp(base + ".dbf") != once || slurp(base + ".dbt") != memoOnce) std::abort();
    return 0;
}
