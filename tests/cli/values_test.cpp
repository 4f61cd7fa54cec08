// Values through zdbf: the bytes of fields that a command does not mean to change stay as
// they are, numbers go to the digits as typed, blank logicals stay blank.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/run_command.h"
#include "support/test_host.h"

namespace {

class Values : public ::testing::Test {
  protected:
    zt::CommandResult run(const std::string& args) {
        return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " --quiet " + args,
                              dir.path());
    }
    std::string ok(const std::string& args) {
        auto r = run(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        return r.out;
    }
    // The records of a table file, deletion flag first.
    std::vector<std::string> records(const std::string& name) {
        std::vector<uint8_t> b = zt::readFile(dir.file(name));
        const uint32_t count = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
        const uint32_t header = b[8] | b[9] << 8, length = b[10] | b[11] << 8;
        std::vector<std::string> out;
        for (uint32_t i = 0; i < count; ++i)
            out.emplace_back(b.begin() + header + i * length,
                             b.begin() + header + (i + 1) * length);
        return out;
    }
    zt::TempDir dir;
};

// The fixture holds blank numbers and "?" logicals; its memo field makes the sort copy field
// by field, which went through values and wrote 0.00, 0 and F.
TEST_F(Values, SortKeepsBlankNumbersAndUnknownLogicals) {
    for (const char* ext : {".DBF", ".DBT"})
        std::filesystem::copy_file(std::string(ZEPHDBF_FIXTURES_DIR) + "/DB3MEMO" + ext,
                                   dir.file(std::string("DB3MEMO") + ext));
    ok("sort DB3MEMO.DBF S.DBF --key NAME");
    std::vector<std::string> source = records("DB3MEMO.DBF"), sorted = records("S.DBF");
    ASSERT_EQ(sorted.size(), source.size());
    // Each record's bytes but its memo block number (the last 10) are found in the source.
    size_t blanks = 0, unknown = 0;
    for (const std::string& r : sorted) {
        const std::string fields = r.substr(0, r.size() - 10);
        bool found = false;
        for (const std::string& s : source)
            found = found || s.compare(0, fields.size(), fields) == 0;
        EXPECT_TRUE(found) << "'" << r << "'";
        blanks += fields.find("          ") != std::string::npos;
        unknown += fields.find('?') != std::string::npos;
    }
    EXPECT_GT(blanks, 0u);
    EXPECT_GT(unknown, 0u);
}

}  // namespace
