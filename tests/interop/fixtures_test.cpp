// Tables written by other software, as zdbf shows them: `info --json` gives the header facts
// and `export --format json --deleted --recno` every value the fixture's JSON file records.
#include <filesystem>

#include "interop/zdbf_session.h"

namespace {

using nlohmann::json;

class FixtureExport : public ::testing::TestWithParam<const char*>, protected interop::ZdbfSession {
  protected:
    // The fixture's table (and memo file) copied here, so that nothing can touch the source.
    json load() {
        std::ifstream in(zt::fixture(std::string(GetParam()) + ".json"));
        json expected = json::parse(in);
        for (const char* key : {"file", "memo_file"}) {
            if (expected[key].is_null()) continue;
            std::string name = expected[key];
            std::filesystem::copy_file(zt::fixture(name), dir.file(name));
        }
        return expected;
    }
};

// Numbers compare by value, whatever form (integer or decimal) each side printed them in.
bool sameValue(const json& a, const json& b) {
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    return a == b;
}

TEST_P(FixtureExport, InfoGivesTheHeaderFacts) {
    json expected = load();
    json info = json::parse(zdbf("info " + expected["file"].get<std::string>() + " --json"));
    const json& want = expected["info"];
    for (const char* key : {"version", "records", "header_length", "record_length", "language_byte",
                            "ansi", "memo", "object_store"}) {
        EXPECT_EQ(info[key], want[key]) << key;
    }
    // A language byte outside the driver's own table (shapelib's 0x57) has no code page in the
    // fixture; zdbf reads such text as 1252.
    EXPECT_EQ(info["codepage"], want["codepage"].is_null() ? json(1252) : want["codepage"]);
    if (!want["last_update"].is_null()) {
        EXPECT_EQ(info["last_update"], want["last_update"]);
    }
    ASSERT_EQ(info["fields"].size(), want["fields"].size());
    for (size_t i = 0; i < want["fields"].size(); ++i) {
        for (const char* key : {"name", "type", "length", "decimals", "offset"}) {
            EXPECT_EQ(info["fields"][i][key], want["fields"][i][key])
                << "field " << i << " " << key;
        }
    }
}

TEST_P(FixtureExport, ExportGivesEveryValue) {
    json expected = load();
    json rows = json::parse(
        zdbf("export " + expected["file"].get<std::string>() + " --format json --deleted --recno"));
    const json& want = expected["rows"];
    ASSERT_EQ(rows.size(), want.size());
    for (size_t r = 0; r < want.size(); ++r) {
        ASSERT_EQ(rows[r].size(), want[r].size()) << "row " << r << ": " << rows[r].dump();
        for (auto& [key, value] : want[r].items()) {
            ASSERT_TRUE(rows[r].contains(key)) << "row " << r << " lacks " << key;
            EXPECT_TRUE(sameValue(rows[r][key], value))
                << "row " << r << ", field " << key << ": " << rows[r][key].dump() << " vs "
                << value.dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureExport,
                         ::testing::Values("DB3MEMO", "DELETED", "OGR1252", "SHAPELIB", "WIDE"));

}  // namespace
