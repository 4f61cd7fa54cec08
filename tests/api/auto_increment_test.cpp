// Autoincrement fields of extended-layout tables: every way of appending gives each record the
// next value and moves the descriptor's next value on; values put into the field are ignored.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "api_test.h"
#include "table/format/coding.h"
#include "table/format/field_kind.h"
#include "table/format/header.h"

namespace apitest {
namespace {

namespace fmt = dbf::format;

constexpr uint32_t kCntDescriptor = 64;  // NAME's descriptor at 32, CNT's after it
constexpr uint32_t kCnt = 1;

// Each test starts from a table patched on disk and then opened, so the driver has to learn the
// counter from the descriptor bytes alone.
class AutoIncrement : public ApiTest {
  protected:
    // NAME C 8, CNT I autoincrement from `next` by `step`, in a 0x31 table.
    std::string table(const std::string& name, uint32_t next, uint8_t step) {
        const std::string path = file(name);
        zephdbf::CreateOptions o;
        o.layout = zephdbf::Layout::Extended;
        // The table is closed before its bytes are read back, so that the patch below works on the
        // finished file and no open handle can overwrite it.
        rt.create(path, {{"NAME", 'C', 8}, {"CNT", 'I', 4}}, o).close();
        std::vector<uint8_t> bytes = zt::readFile(path);
        bytes[fmt::kHdrVersion] = 0x31;
        bytes[kCntDescriptor + fmt::kDescFlags] |= fmt::kFieldFlagAutoIncrement;
        fmt::put32(bytes.data() + kCntDescriptor + fmt::kDescAutoNext, next);
        bytes[kCntDescriptor + fmt::kDescAutoStep] = step;
        zt::writeFile(path, bytes);
        return path;
    }
    static uint32_t nextOnDisk(const std::string& path) {
        // This reads the file, not the open table: in exclusive use it shows the old value until
        // the header is written.
        return fmt::get32(zt::readFile(path).data() + kCntDescriptor + fmt::kDescAutoNext);
    }
    static std::vector<int64_t> counts(zephdbf::Table& t) {
        std::vector<int64_t> out;
        // A null count becomes -1, which no expected list holds, so a record left without a value
        // fails the comparison. The walk leaves the cursor at the end of the table.
        for (t.goTop(); !t.eof(); t.skip()) out.push_back(t.getInteger(kCnt).value_or(-1));
        return out;
    }
};

TEST_F(AutoIncrement, EveryAppendPathTakesTheNextValues) {
    const std::string path = table("t.dbf", 7, 3);
    {
        zephdbf::Table t = rt.open(path);
        EXPECT_TRUE(t.fields()[kCnt].autoIncrement);
        t.append();
        t.put("NAME", "blank");
        t.appendRecord([](zephdbf::Table& r) { r.put("NAME", "filled"); });
        t.appendRecords(3, [](zephdbf::RecordWriter& w, uint32_t) { w.put(0, "block"); });
        // Exclusive use keeps the next value until the header is written; info tells it now.
        ASSERT_EQ(t.info().autoIncrements.size(), 1u);
        // Five records were appended from 7 in steps of 3: 7 + 5 * 3 = 22.
        EXPECT_EQ(t.info().autoIncrements[0].next, 22u);
        EXPECT_EQ(t.info().autoIncrements[0].step, 3u);
        EXPECT_EQ(counts(t), (std::vector<int64_t>{7, 10, 13, 16, 19}));
    }
    // The block above has ended and closed the table, so the header now carries the value that was
    // held in memory.
    EXPECT_EQ(nextOnDisk(path), 22u);
    zephdbf::Table t = rt.open(path, opening(true));
    t.append();
    EXPECT_EQ(t.getInteger(kCnt), 22);
    EXPECT_EQ(nextOnDisk(path), 25u) << "shared use writes the next value at once";
}

TEST_F(AutoIncrement, AValuePutIntoTheFieldIsIgnoredWithAWarning) {
    const std::string path = table("t.dbf", 1, 1);
    zephdbf::Table t = rt.open(path);
    t.append();
    t.put(kCnt, int64_t(500));
    t.appendRecord([](zephdbf::Table& r) { r.put(kCnt, int64_t(600)); });
    t.update([](zephdbf::Table& r) { r.put(kCnt, int64_t(700)); });
    EXPECT_EQ(counts(t), (std::vector<int64_t>{1, 2}));
    // An assertion that stops the test, because the next line indexes the first warning.
    ASSERT_FALSE(rt.warnings().empty());
    EXPECT_NE(rt.warnings()[0].text.find("CNT is an autoincrement field"), std::string::npos)
        << rt.warnings()[0].text;
}

TEST_F(AutoIncrement, RecordsCopiedInGetNewValues) {
    const std::string source = table("source.dbf", 40, 1);
    const std::string target = table("target.dbf", 1, 1);
    zephdbf::Table s = rt.open(source);
    for (int i = 0; i < 3; ++i) s.appendRecord([&](zephdbf::Table& r) { r.put("NAME", "n"); });
    zephdbf::Table t = rt.open(target);
    // A record laid out by the program, as an import does, with a value of its own in CNT.
    std::string bytes = " copied  ";
    bytes.append(4, '\0');
    // CNT starts at offset 9, after the deletion mark and the 8 bytes of NAME; with its 4 bytes
    // the record is 13 long. The 99 must not survive the append.
    fmt::encodeInteger(99, reinterpret_cast<uint8_t*>(bytes.data()) + 9);
    ASSERT_EQ(bytes.size(), t.info().recordLength);
    for (int i = 0; i < 3; ++i) t.appendRecord([&](zephdbf::Table& r) { r.putRecord(bytes); });
    zephdbf::Table sorted = rt.open(table("sorted.dbf", 100, 10));
    // The source rows hold 40, 41 and 42. The target numbers them from its own counter, giving
    // 100, 110 and 120.
    s.sortInto(sorted, {{"NAME"}});
    EXPECT_EQ(counts(t), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(counts(sorted), (std::vector<int64_t>{100, 110, 120}));
}

TEST_F(AutoIncrement, AFailedAppendGivesItsValuesBack) {
    const std::string path = table("t.dbf", 5, 1);
    zephdbf::Table t = rt.open(path);
    EXPECT_THROW(t.appendRecords(3,
                                 [](zephdbf::RecordWriter& w, uint32_t i) {
                                     // Records 0 and 1 are already filled when this throws, so a
                                     // counter that was not rolled back would have moved past 5.
                                     if (i == 2) throw zephdbf::Error("stop");
                                     w.put(0, "x");
                                 }),
                 zephdbf::Error);
    EXPECT_THROW(t.appendRecord([](zephdbf::Table&) { throw zephdbf::Error("stop"); }),
                 zephdbf::Error);
    // In exclusive use the file would show 5 even if the counter in memory had moved. The append
    // that follows is the real proof: it must receive 5 again.
    EXPECT_EQ(nextOnDisk(path), 5u);
    t.append();
    EXPECT_EQ(counts(t), (std::vector<int64_t>{5}));
    t.close();
    EXPECT_EQ(nextOnDisk(path), 6u);
}

TEST_F(AutoIncrement, AnAppendThatWouldPassTheLargestValueIsRefused) {
    struct Case {
        uint32_t next;
        uint8_t step;
        bool shared;
    };
    // The value after the one given must also fit in a signed 32-bit integer: 0x7FFFFFFF + 1 and
    // 0x7FFFFFF0 + 16 both reach 0x80000000. A step of 0 is refused too, as is a counter that
    // already starts above the limit.
    for (const Case c : {Case{0x7FFFFFFF, 1, false}, Case{0x7FFFFFF0, 16, true}, Case{5, 0, false},
                         Case{0x80000000u, 1, true}}) {
        SCOPED_TRACE(c.next);
        const std::string path =
            table("full" + std::to_string(c.next) + "-" + std::to_string(c.step) + ".dbf", c.next,
                  c.step);
        const std::vector<uint8_t> before = zt::readFile(path);
        {
            zephdbf::Table t = rt.open(path, opening(c.shared));
            // Caught by hand because the message is checked as well: it has to name the field.
            try {
                t.append();
                FAIL() << "append took a value past the largest";
            } catch (const zephdbf::Error& e) {
                EXPECT_NE(std::string(e.what()).find("CNT"), std::string::npos) << e.what();
            }
            EXPECT_THROW(
                t.appendRecords(2, [](zephdbf::RecordWriter& w, uint32_t) { w.put(0, "x"); }),
                zephdbf::Error);
            EXPECT_EQ(t.info().records, 0u);
        }
        // Compared after the table has closed, so a header written on close would show up here
        // too.
        EXPECT_EQ(zt::readFile(path), before);
    }
}

TEST_F(AutoIncrement, TheLastValueBelowTheLimitIsStillGiven) {
    const std::string path = table("t.dbf", 0x7FFFFFFE, 1);
    zephdbf::Table t = rt.open(path);
    t.append();
    EXPECT_EQ(t.getInteger(kCnt), 0x7FFFFFFE);
    // The counter now stands at 0x7FFFFFFF, whose successor would not fit, so that value is stored
    // as the next one but never given to a record.
    EXPECT_THROW(t.append(), zephdbf::Error);
    t.close();
    EXPECT_EQ(nextOnDisk(path), 0x7FFFFFFFu);
}

}  // namespace
}  // namespace apitest
