// A 0x31 table with an autoincrement field, appended to by zdbf (one record at a time and by
// import): the values and the next value are the ones the table's other writers expect, and a
// peer reads them.
#include "interop/zdbf_session.h"
#include "table/format/coding.h"
#include "table/format/header.h"

namespace {

using nlohmann::json;
namespace fmt = dbf::format;

class AutoIncrementTable : public ::testing::Test, protected interop::ZdbfSession {};

TEST_F(AutoIncrementTable, ZdbfAppendsTheNextValuesAndAPeerReadsThem) {
    zdbf("create --layout extended t.dbf NAME:C:5 CNT:I");
    std::vector<uint8_t> bytes = zt::readFile(dir.file("t.dbf"));
    constexpr uint32_t cnt = 64;  // the second descriptor
    bytes[fmt::kHdrVersion] = 0x31;
    bytes[cnt + fmt::kDescFlags] = fmt::kFieldFlagAutoIncrement;
    fmt::put32(bytes.data() + cnt + fmt::kDescAutoNext, 7);
    bytes[cnt + fmt::kDescAutoStep] = 5;
    zt::writeFile(dir.file("t.dbf"), bytes);

    zdbf("append t.dbf NAME=a");
    zdbf("append t.dbf NAME=b CNT=99");  // ignored, with a warning
    write("in.csv", "NAME,CNT\nc,1\nd,2\n");
    zdbf("import t.dbf in.csv");

    const json info = json::parse(zdbf("info t.dbf --json"));
    EXPECT_EQ(info["fields"][1]["autoincrement"], json({{"next", 27}, {"step", 5}}));
    EXPECT_NE(zdbf("info t.dbf").find("CNT        I 4  at 6  autoincrement (next 27, step 5)"),
              std::string::npos);
    EXPECT_EQ(fmt::get32(zt::readFile(dir.file("t.dbf")).data() + cnt + fmt::kDescAutoNext), 27u);

    auto r = zt::runCommand(
        "/usr/bin/python3 " +
            zt::shellQuote(ZEPHDBF_SOURCE_DIR "/tests/interop/read_other_layouts.py") +
            " dbfread " + zt::shellQuote(dir.file("t.dbf")),
        dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int> values;
    for (const json& row : lines(r.out)) values.push_back(row["CNT"].get<int>());
    EXPECT_EQ(values, (std::vector<int>{7, 12, 17, 22}));
}

}  // namespace
