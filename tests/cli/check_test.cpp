// zdbf check and check --repair on damaged tables: what is reported, what is mended, and that
// nothing else changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "support/level4_memo.h"
#include "support/little_endian.h"
#include "zdbf_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t le16(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}
using zt::put32;
void overwrite(Bytes& b, size_t at, const std::string& text) {
    std::memcpy(&b[at], text.data(), text.size());
}

class Check : public zt::ZdbfFolder {
  protected:
    // t.dbf with two records of every kind of value; record r's bytes start at record(r).
    void makeTable() {
        ok("create t.dbf NAME:C:4 AMOUNT:N:6:2 BORN:D OK:L NOTES:M");
        ok("append t.dbf NAME=a AMOUNT=1.5 BORN=2024-01-31 OK=T NOTES=first");
        ok("append t.dbf NAME=b AMOUNT=-2 BORN=2024-02-29 OK=F NOTES=second");
        const Bytes b = bytes("t.dbf");
        header_ = le16(b, 8);
        length_ = le16(b, 10);
    }
    size_t record(uint32_t r) const { return header_ + (r - 1) * length_; }
    // Field offsets in the record of makeTable().
    static constexpr size_t kAmount = 5, kBorn = 11, kOk = 19, kNotes = 20;

    // Runs check --repair twice: the second changes nothing and says so.
    zt::CommandResult repairTwice() {
        zt::CommandResult first = run("check t.dbf --repair");
        const Bytes table = bytes("t.dbf"), memo = bytes("t.dbt");
        zt::CommandResult second = run("check t.dbf --repair");
        EXPECT_EQ(second.status, first.status) << second.out;
        EXPECT_EQ(bytes("t.dbf"), table) << "the second repair changed the table";
        EXPECT_EQ(bytes("t.dbt"), memo) << "the second repair changed the memo file";
        EXPECT_EQ(second.out.find(" set to "), std::string::npos) << second.out;
        return first;
    }

    size_t header_ = 0, length_ = 0;
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(Check, MixedCaseNamesUseTheTablesOwnMemoFile) {
    ok("create cust.Dbf NAME:C:10 NOTES:M");
    ok("append cust.Dbf NAME=a NOTES=hi");
    EXPECT_TRUE(has(ok("check cust.Dbf"), "no problems found"));

    // Another table of the same name in lower case, in the same folder: repairing one never
    // touches the other's memo file.
    ok("create cust.dbf NAME:C:10 NOTES:M");
    ok("append cust.dbf NAME=b NOTES=other");
    for (const char* memo : {"cust.Dbt", "cust.dbt"}) {
        Bytes m = bytes(memo);
        put32(m, 0, 0);
        put(memo, m);
    }
    const Bytes otherMemo = bytes("cust.dbt");
    zt::CommandResult r = run("check cust.Dbf --repair");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "cust.Dbt: next free block set to")) << r.out;
    EXPECT_EQ(bytes("cust.dbt"), otherMemo);
    EXPECT_EQ(ok("memo get cust.Dbf 1 NOTES"), "hi");
    EXPECT_EQ(run("check cust.dbf").status, 1);

    // A memo file whose extension other software wrote in the other case is found too.
    ok("create UP.DBF NAME:C:10 NOTES:M");
    ok("append UP.DBF NAME=c NOTES=upper");
    ASSERT_EQ(std::rename(dir.file("UP.DBT").c_str(), dir.file("UP.dbt").c_str()), 0);
    EXPECT_TRUE(has(ok("check UP.DBF"), "no problems found"));
}

TEST_F(Check, ReportsEachValueItsTypeDoesNotAllowByRecordAndField) {
    makeTable();
    // Values other software writes that are allowed: blanks, "?" and overflow asterisks.
    Bytes b = bytes("t.dbf");
    overwrite(b, record(2) + kAmount, "******");
    overwrite(b, record(2) + kBorn, "        ");
    overwrite(b, record(2) + kOk, "?");
    put("t.dbf", b);
    EXPECT_TRUE(has(ok("check t.dbf"), "no problems found"));

    overwrite(b, record(1) + kBorn, "20241399");
    overwrite(b, record(1) + kOk, "X");
    overwrite(b, record(1) + kNotes, "     12ab ");
    overwrite(b, record(2) + kAmount, "12a.45");
    b[record(2)] = '#';
    put("t.dbf", b);
    zt::CommandResult r = run("check t.dbf");
    EXPECT_EQ(r.status, 1);
    for (const char* where : {"record 1, field BORN", "record 1, field OK", "record 1, field NOTES",
                              "record 2, field AMOUNT", "record 2: the deletion flag"}) {
        EXPECT_TRUE(has(r.out, where)) << where << "\n" << r.out;
    }
    // Repair mends none of them: it cannot know what was meant.
    EXPECT_EQ(repairTwice().status, 1);
    EXPECT_EQ(bytes("t.dbf"), b);
}

// Other software's tables may give two fields one name: the records are still where the
// layout says, so they are checked and the count is mended.
TEST_F(Check, ReadsTheRecordsOfATableWithTwoFieldsOfOneName) {
    ok("create t.dbf NAME:C:4 NAMX:C:4 BORN:D");
    ok("append t.dbf NAME=a BORN=2024-01-31");
    Bytes b = bytes("t.dbf");
    overwrite(b, 32 + 32, "NAME");
    overwrite(b, le16(b, 8) + 9, "2024XX31");
    put32(b, 4, 0);
    put("t.dbf", b);
    zt::CommandResult r = run("check t.dbf --repair");
    EXPECT_TRUE(has(r.out, "has the name of field 1")) << r.out;
    EXPECT_TRUE(has(r.out, "record 1, field BORN")) << r.out;
    EXPECT_TRUE(has(r.out, "record count set to 1")) << r.out;
}

// Bytes after the end-of-file byte are never made records. Fewer than a record's worth hold
// none (tables written by earlier builds could be left so by an appender killed between
// flushes): repair cuts them. More are kept.
TEST_F(Check, BytesAfterTheEndOfFileByteAreNeverMadeRecords) {
    makeTable();
    const Bytes sound = bytes("t.dbf");
    struct Case {
        size_t tail;
        bool countLags;  // the header counts one record less than the file holds
        bool cut;
    };
    for (const Case c : {Case{length_ - 1, false, true}, Case{1, true, true},
                         Case{length_, false, false}, Case{2 * length_ + 3, false, false}}) {
        SCOPED_TRACE("tail " + std::to_string(c.tail) + (c.countLags ? ", count lags" : ""));
        Bytes b = sound;
        b.insert(b.end(), c.tail, 'j');
        if (c.countLags) put32(b, 4, 1);
        put("t.dbf", b);
        zt::CommandResult r = run("check t.dbf");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.out, std::to_string(c.tail) + " bytes after the end-of-file byte"))
            << r.out;
        zt::CommandResult repaired = repairTwice();
        if (!c.cut) {
            EXPECT_EQ(repaired.status, 1) << repaired.out;
            EXPECT_EQ(bytes("t.dbf"), b);
            continue;
        }
        EXPECT_EQ(repaired.status, 0) << repaired.out;
        EXPECT_TRUE(has(repaired.out,
                        "the " + std::to_string(c.tail) + " bytes after the end-of-file byte cut"))
            << repaired.out;
        EXPECT_EQ(bytes("t.dbf"), sound);
        EXPECT_EQ(run("check t.dbf").status, 0);
    }
}

TEST_F(Check, RepairKeepsARecordWhoseFieldBytesAreThere) {
    makeTable();
    Bytes b = bytes("t.dbf");
    b[record(2)] = 0x00;
    put("t.dbf", b);
    zt::CommandResult r = run("check t.dbf");
    EXPECT_TRUE(has(r.out, "record 2: the deletion flag")) << r.out;
    EXPECT_EQ(repairTwice().status, 1);
    EXPECT_EQ(bytes("t.dbf"), b);
    EXPECT_EQ(ok("get t.dbf 2 NAME"), "NAME=b\n");
}

TEST_F(Check, RepairNeverTrustsARecordLengthThatDoesNotFitTheFields) {
    makeTable();
    for (int change : {-1, 1, 7}) {
        SCOPED_TRACE(change);
        Bytes b = bytes("t.dbf");
        b[10] = uint8_t(length_ + change);
        put("t.dbf", b);
        zt::CommandResult r = run("check t.dbf");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.out, "record length")) << r.out;
        EXPECT_EQ(repairTwice().status, 1);
        EXPECT_EQ(bytes("t.dbf"), b);
        b[10] = uint8_t(length_);
        put("t.dbf", b);
    }
}

// A crash in exclusive use: records beyond the header's count, the last one cut short, and a
// memo file whose header lags behind the texts written.
TEST_F(Check, RepairMendsTheCountTheEndOfFileByteAndTheNextFreeBlock) {
    makeTable();
    ok("append t.dbf NAME=c NOTES=third");
    Bytes b = bytes("t.dbf");
    put32(b, 4, 1);
    b.pop_back();                                            // the end-of-file byte
    b.insert(b.end(), {' ', 'd', ' ', ' ', ' ', ' ', ' '});  // a record cut short
    put("t.dbf", b);
    Bytes m = bytes("t.dbt");
    put32(m, 0, 1);
    put("t.dbt", m);
    zt::CommandResult check = run("check t.dbf");
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(has(check.out, "the header counts 1 records, the file holds 3")) << check.out;
    EXPECT_TRUE(has(check.out, "next free block 1")) << check.out;

    zt::CommandResult r = repairTwice();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* change : {"record count set to 3", "end-of-file byte written after record 3",
                               "t.dbt: next free block set to"}) {
        EXPECT_TRUE(has(r.out, change)) << change << "\n" << r.out;
    }
    EXPECT_EQ(bytes("t.dbf").size(), record(4) + 1);
    EXPECT_EQ(ok("memo get t.dbf 3 NOTES"), "third");
    // The next text goes after the others.
    ok("update t.dbf 1 NOTES=fresh");
    EXPECT_EQ(ok("memo get t.dbf 3 NOTES"), "third");
}

// A program appending in shared use that is killed between taking the record and writing its
// values leaves a blank record among the others.
TEST_F(Check, MentionsRecordsLeftBlank) {
    makeTable();
    Bytes b = bytes("t.dbf");
    std::memset(&b[record(1)], ' ', length_);
    put("t.dbf", b);
    zt::CommandResult r = run("check t.dbf");
    EXPECT_TRUE(has(r.out, "record 1 is blank")) << r.out;
    EXPECT_FALSE(has(r.out, "record 2 is blank")) << r.out;
}

// The level-4 memo layout of other software: blocks start FF FF 08 00 and the length. Its
// texts are checked as the driver reads them (a header that names a run of freed blocks is
// no fault); a level-3 file with one such block gets that block named.
TEST_F(Check, ChecksAMemoFileInTheLevel4Layout) {
    for (uint8_t version : {uint8_t(0x8B), uint8_t(0x83)}) {
        SCOPED_TRACE(int(version));
        zt::writeLevel4MemoTable(dir.file("t"), 512, version);
        const Bytes table = bytes("t.dbf"), memo = bytes("t.dbt");
        zt::CommandResult r = run("check t.dbf");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(repairTwice().status, 0);
        EXPECT_EQ(bytes("t.dbf"), table);
        EXPECT_EQ(bytes("t.dbt"), memo);
    }
    // Record 1's text is replaced by a longer one: its block goes to the free chain.
    zt::writeLevel4MemoTable(dir.file("t"), 512, 0x8B);
    write("long.txt", std::string(700, 'l'));
    ok("memo put t.dbf 1 NOTES long.txt");
    zt::CommandResult r = run("check t.dbf");
    EXPECT_EQ(r.status, 0) << r.out;
    ok("memo put t.dbf 2 NOTES long.txt");  // record 2's text moves to the end, past the run
    Bytes m = bytes("t.dbt");
    const Bytes dbf = bytes("t.dbf");
    const size_t notes2 = le16(dbf, 8) + le16(dbf, 10) + 11;
    const uint32_t block2 =
        std::stoul(std::string(dbf.begin() + notes2, dbf.begin() + notes2 + 10));
    m[block2 * 512 + 6] = 0x7F;
    put("t.dbt", m);
    r = run("check t.dbf");
    EXPECT_TRUE(has(
        r.out, "record 2, field NOTES: memo block " + std::to_string(block2) + " starts a text of"))
        << r.out;
    EXPECT_TRUE(has(r.out, "bytes, which runs past the memo file's end")) << r.out;

    std::remove(dir.file("t.dbf").c_str());
    std::remove(dir.file("t.dbt").c_str());
    makeTable();
    m = bytes("t.dbt");
    const Bytes level4Start = {0xFF, 0xFF, 0x08, 0x00, 14, 0, 0, 0};
    std::copy(level4Start.begin(), level4Start.end(), m.begin() + 2 * 512);
    put("t.dbt", m);
    r = run("check t.dbf");
    EXPECT_TRUE(has(r.out, "field NOTES: memo block 2 does not start a text")) << r.out;
}

// An FPT of other software (python3-dbf's, 128-byte blocks): its texts are found through the
// table's version byte and checked by their block headers.
TEST_F(Check, ChecksTheTextsOfAnFptMemoFile) {
    for (const char* name : {"FPT.DBF", "FPT.FPT"})
        put(name, zt::readFile(zt::fixture(std::string("memo/") + name)));
    const Bytes dbf = bytes("FPT.DBF");
    auto field = [&](uint32_t recNo) { return le16(dbf, 8) + (recNo - 1) * 21 + 11; };
    zt::CommandResult r = run("check FPT.DBF");
    EXPECT_FALSE(has(r.out, "memo")) << r.out;
    EXPECT_FALSE(has(r.out, "FPT.FPT")) << r.out;

    Bytes damaged = dbf;
    overwrite(damaged, field(2), "         1");  // inside the 512-byte header
    overwrite(damaged, field(3), "       999");  // past the end
    put("FPT.DBF", damaged);
    Bytes fpt = bytes("FPT.FPT");
    const size_t block4 =
        std::stoul(std::string(dbf.begin() + field(4), dbf.begin() + field(4) + 10));
    const size_t block5 =
        std::stoul(std::string(dbf.begin() + field(5), dbf.begin() + field(5) + 10));
    fpt[block4 * 128 + 3] = 7;     // no block type the layout knows
    fpt[block5 * 128 + 6] = 0x10;  // a length past the end of the file
    put("FPT.FPT", fpt);
    r = run("check FPT.DBF");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "record 2, field NOTES: memo block 1 lies in the memo file's header"))
        << r.out;
    EXPECT_TRUE(has(r.out, "record 3, field NOTES: memo block 999 lies past the memo file's end"))
        << r.out;
    EXPECT_TRUE(has(r.out, "record 4, field NOTES: memo block " + std::to_string(block4) +
                               " does not start a text"))
        << r.out;
    EXPECT_TRUE(has(
        r.out, "record 5, field NOTES: memo block " + std::to_string(block5) + " starts a text of"))
        << r.out;

    // A header behind the texts is mended in the layout's own byte order.
    fpt = bytes("FPT.FPT");
    fpt[0] = fpt[1] = fpt[2] = 0;
    fpt[3] = 5;
    put("FPT.FPT", fpt);
    r = run("check --repair FPT.DBF");
    fpt = bytes("FPT.FPT");
    const uint32_t blocks = uint32_t((fpt.size() + 127) / 128);
    EXPECT_TRUE(has(r.out, "next free block set to " + std::to_string(blocks) + " (was 5)"))
        << r.out;
    EXPECT_EQ(fpt[0] << 24 | fpt[1] << 16 | fpt[2] << 8 | fpt[3], int(blocks));
}

// The 0x30 family keeps block numbers as 4-byte integers: check reads them so (NOTES and
// PHOTO of python3-dbf's table stand at 41 and 45 of a record).
TEST_F(Check, ChecksTheBinaryBlockNumbersOfTheExtendedLayout) {
    for (const char* ext : {".DBF", ".FPT"})
        put(std::string("EXTENDED") + ext,
            zt::readFile(zt::fixture(std::string("other/EXTENDED") + ext)));
    zt::CommandResult r = run("check EXTENDED.DBF");
    EXPECT_FALSE(has(r.out, "memo")) << r.out;
    Bytes dbf = bytes("EXTENDED.DBF");
    const size_t first = le16(dbf, 8), length = le16(dbf, 10);
    put32(dbf, first + 41, 999);
    put32(dbf, first + length + 45, 1);
    put("EXTENDED.DBF", dbf);
    r = run("check EXTENDED.DBF");
    EXPECT_TRUE(has(r.out, "record 1, field NOTES: memo block 999 lies past the memo file's end"))
        << r.out;
    EXPECT_TRUE(has(r.out, "record 2, field PHOTO: memo block 1 lies in the memo file's header"))
        << r.out;
}

TEST_F(Check, RepairMovesAnAutoincrementNextValuePastTheValuesHandedOut) {
    // A crash before the header was written leaves the next value behind the records.
    ok("create --layout extended a.dbf NAME:C:5 CNT:I");
    Bytes b = bytes("a.dbf");
    constexpr size_t cnt = 64;  // the second descriptor
    b[0] = 0x31;
    b[cnt + 18] = 0x0C;
    put32(b, cnt + 19, 10);
    b[cnt + 23] = 5;
    put("a.dbf", b);
    for (const char* name : {"x", "y", "z"}) ok(std::string("append a.dbf NAME=") + name);
    b = bytes("a.dbf");
    put32(b, cnt + 19, 15);
    put("a.dbf", b);

    const zt::CommandResult seen = run("check a.dbf");
    EXPECT_EQ(seen.status, 1);
    EXPECT_TRUE(has(seen.out,
                    "field CNT: the next autoincrement value 15 is not above the "
                    "largest value a record holds (20)"))
        << seen.out;
    EXPECT_TRUE(has(ok("check a.dbf --repair"), "next autoincrement value set to 25 (was 15)"));
    ok("append a.dbf NAME=w");
    EXPECT_EQ(ok("export a.dbf --fields CNT"), "CNT\r\n10\r\n15\r\n20\r\n25\r\n");
}

}  // namespace
