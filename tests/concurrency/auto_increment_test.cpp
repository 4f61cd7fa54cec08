// Programs appending at once to a shared table with an autoincrement field never hand out one
// value twice: the next value is read and moved on under the header lock.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "table/format/coding.h"
#include "table/format/field_kind.h"
#include "table/format/header.h"
#include "workload.h"

namespace conc {
namespace {

namespace fmt = dbf::format;

// An empty 0x31 table: NAME C 10, CNT I autoincrement from `next` by `step`.
std::vector<uint8_t> autoIncrementTable(uint32_t next, uint8_t step) {
    // The offsets count from the deletion flag at byte 0: NAME starts at 1 and CNT at 1 + 10 = 11.
    // With the 4 bytes of CNT the record length is 15, so a change to one field must be carried
    // through all of these numbers.
    fmt::TableLayout layout;
    layout.version = 0x31;
    layout.fields = {{"NAME", 'C', 10, 0, 1}, {"CNT", 'I', 4, 0, 11}};
    layout.fields[1].flags = fmt::kFieldFlagAutoIncrement;
    layout.fields[1].autoNext = next;
    layout.fields[1].autoStep = step;
    layout.headerLength = fmt::kHeaderSize + 2 * fmt::kDescriptorSize + 1 + fmt::kBacklinkSize;
    layout.recordLength = 15;
    // One byte more than the header holds the end-of-file mark. The rest starts as zeros, which
    // also fills the backlink area.
    std::vector<uint8_t> bytes(layout.headerLength + 1, 0);
    fmt::writeHeader(layout, bytes.data());
    for (size_t i = 0; i < layout.fields.size(); ++i)
        fmt::writeDescriptor(layout.fields[i], bytes.data() + 32 + 32 * i,
                             fmt::TableFamily::kExtended);
    // The terminator stands right behind the 32-byte header and two 32-byte descriptors, at byte
    // 96.
    bytes[32 + 64] = fmt::kTerminator;
    bytes.back() = fmt::kEndOfFile;
    return bytes;
}

TEST(SharedAutoIncrement, ProgramsAppendingAtOnceTakeEveryValueOnce) {
    zt::TempDir dir;
    const std::string path = dir.file("counted.dbf");
    zt::writeFile(path, autoIncrementTable(1000, 2));
    const int programs = 3, each = 300;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int w = 1; w <= programs; ++w) {
        children.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{zt::buildPath("autoinc_appender_helper"), path,
                                     std::to_string(w), std::to_string(each)}));
        // Waiting for "ready" here means that each program has the table open before the next one
        // starts, and all have it open before the first "go".
        ASSERT_EQ(children.back()->hear(), "ready");
    }
    for (auto& c : children) ASSERT_TRUE(c->say("go"));
    for (auto& c : children) {
        EXPECT_EQ(c->hear(60000), "done");
        EXPECT_EQ(c->wait(), 0);
    }

    const std::vector<uint8_t> bytes = zt::readFile(path);
    fmt::TableLayout layout;
    std::string problem;
    ASSERT_TRUE(fmt::readLayout(bytes.data(), bytes.size(), &layout, &problem)) << problem;
    const uint32_t total = programs * each;
    ASSERT_EQ(layout.records, total);
    // 3 programs with 300 records each make 900 values, so the next one is 1000 + 2 * 900 = 2800.
    EXPECT_EQ(layout.fields[1].autoNext, 1000 + 2 * total);
    std::set<int32_t> values;
    std::set<std::string> names;
    for (uint32_t r = 0; r < total; ++r) {
        const uint8_t* record = bytes.data() + layout.headerLength + r * layout.recordLength;
        values.insert(fmt::decodeInteger(record + layout.fields[1].offset));
        // Byte 0 is the deletion flag, so the name is the 10 bytes from 1 on. Names differ by
        // worker and index, so a repeated name would mean a record stored twice.
        names.insert(std::string(reinterpret_cast<const char*>(record + 1), 10));
    }
    EXPECT_EQ(names.size(), total);
    ASSERT_EQ(values.size(), total) << "a value was handed out twice";
    EXPECT_EQ(*values.begin(), 1000);
    // The last value handed out is one step below the next one: 1000 + 2 * 899 = 2798.
    EXPECT_EQ(*values.rbegin(), int32_t(1000 + 2 * (total - 1)));
}

}  // namespace
}  // namespace conc
