// Running zdbf and the peer readers in a temporary folder, and reading their JSON output.
#ifndef ZEPHDBF_TESTS_INTEROP_ZDBF_SESSION_H
#define ZEPHDBF_TESTS_INTEROP_ZDBF_SESSION_H

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/run_command.h"
#include "support/test_host.h"

namespace interop {

class ZdbfSession {
  public:
    // Runs zdbf with `args`; the command must succeed. Gives its standard output.
    std::string zdbf(const std::string& args) {
        auto r =
            zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " --quiet " + args, dir.path());
        EXPECT_EQ(r.status, 0) << "zdbf " << args << "\n" << r.err;
        return r.out;
    }

    // The records of `table` as a peer reader sees them, one JSON object each.
    std::vector<nlohmann::json> peer(const std::string& reader, const std::string& table) {
        auto r = zt::runCommand(
            "/usr/bin/python3 " +
                zt::shellQuote(ZEPHDBF_SOURCE_DIR "/tests/interop/read_with_peers.py") + " " +
                reader + " " + zt::shellQuote(dir.file(table)),
            dir.path());
        EXPECT_EQ(r.status, 0) << reader << " " << table << "\n" << r.err;
        return lines(r.out);
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir.file(name), std::ios::binary) << text;
    }

    static std::vector<nlohmann::json> lines(const std::string& text) {
        std::vector<nlohmann::json> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        }
        return out;
    }

    zt::TempDir dir;
};

}  // namespace interop

#endif
