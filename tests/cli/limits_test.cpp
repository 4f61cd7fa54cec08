// Record numbers are unsigned 32-bit end to end: records past 2^31 are read and written at
// their places, and a table of the most records refuses an append and stays as it was.
// The tables are sparse: their size costs no disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/run_command.h"
#include "support/test_host.h"

namespace {

constexpr uint64_t kHeader = 32 + 34;  // one field
constexpr uint64_t kRecordLen = 2;     // the deletion flag and A C(1)

class Limits : public ::testing::Test {
  protected:
    zt::CommandResult zdbf(const std::string& args) {
        return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " --quiet " + args,
                              dir.path());
    }

    // T.DBF of `records` blank records of one C(1) field, grown sparse past what zdbf made.
    void sparseTable(uint32_t records) {
        ASSERT_EQ(zdbf("create T.DBF A:C:1").status, 0);
        int fd = open(path().c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        const uint8_t count[4] = {uint8_t(records), uint8_t(records >> 8), uint8_t(records >> 16),
                                  uint8_t(records >> 24)};
        ASSERT_EQ(pwrite(fd, count, 4, 4), 4);
        const uint64_t end = kHeader + records * kRecordLen;
        ASSERT_EQ(ftruncate(fd, off_t(end + 1)), 0);
        ASSERT_EQ(pwrite(fd, "\x1a", 1, off_t(end)), 1);
        close(fd);
    }
    std::string path() const { return dir.file("T.DBF"); }

    std::string bytesAt(uint64_t at, size_t n) {
        int fd = open(path().c_str(), O_RDONLY);
        std::string out(n, '\0');
        EXPECT_EQ(pread(fd, out.data(), n, off_t(at)), ssize_t(n));
        close(fd);
        return out;
    }
    static uint64_t placeOf(uint32_t recno) { return kHeader + (recno - 1) * kRecordLen; }

    zt::TempDir dir;
};

TEST_F(Limits, RecordsPastTwoToTheThirtyFirst) {
    constexpr uint32_t kRecords = 2147483650u;
    sparseTable(kRecords);
    struct Case {
        const char* options;
        uint32_t recno;
        const char* value;
    };
    for (const Case& c : {Case{"", 2147483648u, "x"}, Case{"--shared ", 2147483649u, "y"},
                          Case{"", kRecords, "z"}}) {
        const std::string n = std::to_string(c.recno);
        auto updated = zdbf(std::string(c.options) + "update T.DBF " + n + " A=" + c.value);
        EXPECT_EQ(updated.status, 0) << n << ": " << updated.err;
        EXPECT_EQ(bytesAt(placeOf(c.recno), 2), std::string(1, 0) + c.value) << n;
        auto got = zdbf(std::string(c.options) + "get T.DBF " + n);
        EXPECT_EQ(got.out, std::string("A=") + c.value + "\n") << n << ": " << got.err;
    }
    EXPECT_EQ(bytesAt(placeOf(2147483647u), 2), std::string(2, '\0'));  // untouched
    EXPECT_EQ(std::filesystem::file_size(path()), kHeader + kRecords * kRecordLen + 1);
    EXPECT_EQ(zdbf("get T.DBF 2147483651").status, 1);
    EXPECT_EQ(zdbf("get T.DBF 4294967296").status, 2);
}

TEST_F(Limits, AppendToAFullTableIsRefusedAndChangesNothing) {
    sparseTable(UINT32_MAX);
    const uint64_t size = std::filesystem::file_size(path());
    const std::string header = bytesAt(0, kHeader);
    for (const char* options : {"", "--shared "}) {
        auto r = zdbf(std::string(options) + "append T.DBF A=x");
        EXPECT_EQ(r.status, 1) << options;
        EXPECT_NE(r.err.find("T.DBF"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the table holds 4294967295 records, the most a table can hold"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(std::filesystem::file_size(path()), size);
        EXPECT_EQ(bytesAt(0, kHeader), header);
        EXPECT_EQ(bytesAt(size - 3, 3), std::string(2, '\0') + "\x1a");
    }
    // The last record is still written at its place.
    EXPECT_EQ(zdbf("update T.DBF 4294967295 A=q").status, 0);
    EXPECT_EQ(bytesAt(placeOf(UINT32_MAX), 2), std::string(1, 0) + "q");
}

}  // namespace
