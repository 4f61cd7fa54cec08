// zdbf's object commands and the store beside the table: several programs storing objects at
// once, a store whose commit fails, a store the user may not write, and a store nested too
// deeply to be walked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "cli/zdbf_fixture.h"
#include "support/run_command.h"
#include "support/test_host.h"

namespace {

class ObjectStoreCli : public zt::ZdbfFolder {
  protected:
    // A file of the test folder holding n bytes that differ from file to file.
    std::string bytesFile(const std::string& name, size_t n, uint32_t seed) {
        std::string bytes(n, '\0');
        uint32_t x = seed * 2654435761u + 1;
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return bytes;
    }
};

// Eight programs store objects into records of their own at once; every object one of them
// reported stored is read back with its bytes, so none was lost and no two records share one.
TEST_F(ObjectStoreCli, SharedWritersKeepEachOthersObjects) {
    constexpr int kWriters = 8, kEach = 5;
    ok("create t.dbf NAME:C:10 PIC:O DOC:O");
    for (int i = 0; i < kWriters * kEach; ++i) ok("append t.dbf NAME=r" + std::to_string(i));
    std::vector<std::string> expected(kWriters * kEach);
    for (int i = 0; i < kWriters * kEach; ++i)
        expected[i] = bytesFile("in" + std::to_string(i), i % 3 == 0 ? 9000 + i : 100 + i, i);

    std::vector<int> status(kWriters, -1);
    std::vector<std::string> errors(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            std::string script = "set -e; ";
            for (int k = 0; k < kEach; ++k) {
                int i = w * kEach + k;
                script += zdbf() + "--shared --lock-timeout 20 object put t.dbf " +
                          std::to_string(i + 1) + (i % 2 ? " DOC" : " PIC") + " in" +
                          std::to_string(i) + "; ";
            }
            auto r = zt::runCommand(script, dir.path());
            status[w] = r.status;
            errors[w] = r.err;
        });
    }
    for (auto& t : writers) t.join();
    for (int w = 0; w < kWriters; ++w) ASSERT_EQ(status[w], 0) << errors[w];

    for (int i = 0; i < kWriters * kEach; ++i) {
        std::string field = i % 2 ? " DOC" : " PIC";
        std::string got = ok("object get t.dbf " + std::to_string(i + 1) + field);
        EXPECT_TRUE(got == expected[i]) << "record " << i + 1 << ": " << got.size() << " bytes";
    }
    auto check = run("check t.dbf");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Shared writers killed at random points leave a store that opens, records whose objects are
// in it, and every object a writer said it stored (a killed writer may or may not have got
// its object in).
TEST_F(ObjectStoreCli, KilledSharedWritersLoseNoStoredObject) {
    constexpr int kRounds = 40, kRecords = 4;
    ok("create t.dbf NAME:C:10 PIC:O");
    for (int r = 0; r < kRecords; ++r) ok("append t.dbf NAME=r");
    // What each record may hold: the object last reported stored (none at first) and those of
    // writers killed after it.
    std::vector<std::vector<std::string>> possible(kRecords, std::vector<std::string>{""});
    std::mt19937 rng(11);
    const std::string zdbfPath = zt::buildPath("zdbf");
    int kills = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::map<pid_t, std::pair<int, std::string>> writers;
        for (int rec = 0; rec < kRecords; ++rec) {
            std::string in = "in" + std::to_string(round) + "_" + std::to_string(rec);
            std::string bytes = bytesFile(in, 3000 + rng() % 6000, round * kRecords + rec);
            pid_t child = fork();
            if (child == 0) {
                if (chdir(dir.path().c_str()) != 0) _exit(126);
                execl(zdbfPath.c_str(), zdbfPath.c_str(), "--quiet", "--shared", "--lock-timeout",
                      "20", "object", "put", "t.dbf", std::to_string(rec + 1).c_str(), "PIC",
                      in.c_str(), nullptr);
                _exit(127);
            }
            writers[child] = {rec, bytes};
        }
        usleep(useconds_t(rng() % 40000));
        for (auto& [child, put] : writers) {
            if (rng() % 2) kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            if (WIFEXITED(status)) {
                ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
                possible[put.first] = {put.second};
            } else {
                ++kills;
                possible[put.first].push_back(put.second);
            }
        }
    }
    EXPECT_GT(kills, 0);
    for (int rec = 0; rec < kRecords; ++rec) {
        std::string got = run("object get t.dbf " + std::to_string(rec + 1) + " PIC").out;
        EXPECT_NE(std::find(possible[rec].begin(), possible[rec].end(), got), possible[rec].end())
            << "record " << rec + 1 << ": " << got.size() << " bytes";
    }
    auto check = run("check t.dbf");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// A store that cannot be written (here: no file may grow past 150 KiB, as on a full disk)
// fails the command, names the store and keeps the object stored before.
TEST_F(ObjectStoreCli, AFailedStoreCommitIsReported) {
    ok("create t.dbf NAME:C:10 PIC:O");
    ok("append t.dbf NAME=a");
    std::string small = bytesFile("small", 300, 1);
    bytesFile("big", 200 * 1024, 2);
    ok("object put t.dbf 1 PIC small");
    for (const char* mode : {"", "--shared "}) {
        auto r = zt::runCommand(
            "ulimit -f 150; trap '' XFSZ; " + zdbf() + mode + "object put t.dbf 1 PIC big",
            dir.path());
        EXPECT_EQ(r.status, 1) << mode << r.err;
        EXPECT_NE(r.err.find("t.dfl"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_TRUE(ok("object get t.dbf 1 PIC") == small) << mode;
    }
}

// A store the user may not write is opened for reading: reads work in every mode, a change
// of an object fails with the reason, and the table's other fields can still be changed.
TEST_F(ObjectStoreCli, AStoreThatCannotBeWrittenIsRead) {
    ok("create t.dbf NAME:C:10 PIC:O");
    ok("append t.dbf NAME=a");
    std::string bytes = bytesFile("obj", 5000, 3);
    ok("object put t.dbf 1 PIC obj");
    // As root every file is writable: the commands then run as the user nobody.
    std::string as;
    if (geteuid() == 0) {
        if (zt::runCommand("command -v setpriv").status != 0) GTEST_SKIP() << "no setpriv";
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        chmod(dir.path().c_str(), 0777);
        chmod(dir.file("t.dbf").c_str(), 0666);
        chmod(dir.file("obj").c_str(), 0644);
    }
    chmod(dir.file("t.dfl").c_str(), 0444);
    auto user = [&](const std::string& args) {
        return zt::runCommand(as + zdbf() + args, dir.path());
    };
    for (const char* mode : {"", "--readonly ", "--shared "}) {
        auto r = user(std::string(mode) + "object get t.dbf 1 PIC");
        EXPECT_EQ(r.status, 0) << mode << r.err;
        EXPECT_TRUE(r.out == bytes) << mode;
    }
    auto put = user("object put t.dbf 1 PIC obj");
    EXPECT_EQ(put.status, 1);
    EXPECT_NE(put.err.find("t.dfl: Permission denied"), std::string::npos) << put.err;
    auto update = user("update t.dbf 1 NAME=b");
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(user("get t.dbf 1 NAME").out, "NAME=b\n");
}

// A compound file whose root holds a chain of `depth` storages, each the only child of the
// one before: a valid file of (depth + 1) / 4 directory sectors.
std::vector<uint8_t> nestedStore(uint32_t depth) {
    constexpr uint32_t kSector = 512, kIds = 128, kHeaderSlots = 109;
    const uint32_t entries = depth + 1;
    const uint32_t dirSectors = (entries + 3) / 4;
    uint32_t fat = 1, difat = 0;
    for (;; ++fat) {
        difat = fat > kHeaderSlots ? (fat - kHeaderSlots + kIds - 2) / (kIds - 1) : 0;
        if (fat * kIds >= dirSectors + fat + difat) break;
    }
    const uint32_t total = fat + difat + dirSectors;
    std::vector<uint8_t> file(size_t(total + 1) * kSector, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&file[at], &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    auto sector = [&](uint32_t s) { return size_t(s + 1) * kSector; };
    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), signature, 8);
    put16(0x18, 0x3E);
    put16(0x1A, 3);
    put16(0x1C, 0xFFFE);
    put16(0x1E, 9);
    put16(0x20, 6);
    put32(0x2C, fat);
    put32(0x30, fat + difat);
    put32(0x38, 4096);
    put32(0x3C, 0xFFFFFFFE);
    put32(0x44, difat ? fat : 0xFFFFFFFE);
    put32(0x48, difat);
    for (uint32_t i = 0; i < kHeaderSlots; ++i) put32(0x4C + 4 * i, i < fat ? i : 0xFFFFFFFF);
    for (uint32_t d = 0, next = kHeaderSlots; d < difat; ++d) {
        for (uint32_t k = 0; k < kIds - 1; ++k)
            put32(sector(fat + d) + 4 * k, next < fat ? next++ : 0xFFFFFFFF);
        put32(sector(fat + d) + 4 * (kIds - 1), d + 1 < difat ? fat + d + 1 : 0xFFFFFFFE);
    }
    for (uint32_t s = 0; s < fat * kIds; ++s) {
        uint32_t v = 0xFFFFFFFF;
        if (s < fat)
            v = 0xFFFFFFFD;
        else if (s < fat + difat)
            v = 0xFFFFFFFC;
        else if (s < total)
            v = s + 1 < total ? s + 1 : 0xFFFFFFFE;
        put32(sector(s / kIds) + 4 * (s % kIds), v);
    }
    for (uint32_t i = 0; i < dirSectors * 4; ++i) {
        size_t e = sector(fat + difat) + size_t(i) * 128;
        put32(e + 0x44, 0xFFFFFFFF);
        put32(e + 0x48, 0xFFFFFFFF);
        put32(e + 0x4C, 0xFFFFFFFF);
        if (i >= entries) continue;
        const std::u16string name = i == 0 ? u"Root Entry" : u"S";
        for (size_t k = 0; k < name.size(); ++k) put16(e + 2 * k, name[k]);
        put16(e + 0x40, uint16_t(2 * (name.size() + 1)));
        file[e + 0x42] = i == 0 ? 5 : 1;
        file[e + 0x43] = 1;
        if (i + 1 < entries) put32(e + 0x4C, i + 1);
        if (i == 0) put32(e + 0x74, 0xFFFFFFFE);
    }
    return file;
}

// Storages nested 150,000 deep (a 19 MB file) are refused with the reason, as is the table.
TEST_F(ObjectStoreCli, AStoreNestedTooDeeplyIsRefused) {
    ok("create t.dbf NAME:C:10 PIC:O");
    ok("append t.dbf NAME=a");
    zt::writeFile(dir.file("t.dfl"), nestedStore(150000));
    EXPECT_EQ(run("check t.dbf").status, 1);
    for (const char* args : {"get t.dbf 1", "--readonly get t.dbf 1"}) {
        auto r = run(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.err.find("t.dfl"), std::string::npos) << args << ": " << r.err;
        EXPECT_NE(r.err.find("nested more than 256 levels deep"), std::string::npos)
            << args << ": " << r.err;
    }
}

// An object too large for the memory the program may use is an error that names its record
// and field, never an empty field read as success.
TEST_F(ObjectStoreCli, AnObjectThatDoesNotFitInMemoryIsAnError) {
#ifdef ZEPHDBF_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    ok("create t.dbf NAME:C:5 PIC:O");
    ok("append t.dbf NAME=a");
    bytesFile("big.bin", 64u << 20, 7);
    ok("object put t.dbf 1 PIC big.bin");
    std::remove(dir.file("big.bin").c_str());
    for (const char* command :
         {"object get t.dbf 1 PIC -o out.bin", "get t.dbf 1", "export t.dbf -o out.csv"}) {
        const zt::CommandResult r =
            zt::runCommand("ulimit -v 102400; " + zdbf() + command, dir.path());
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("record 1, field PIC: its object does not fit in memory"),
                  std::string::npos)
            << command << "\n"
            << r.err;
    }
}

}  // namespace
