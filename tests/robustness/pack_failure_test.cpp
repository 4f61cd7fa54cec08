// A pack whose disk fails part-way: at every read, write, commit or size change in turn, on a
// file-size limit (a full disk as the process sees it) and on a small file system that is
// full. The pack says so, and afterwards the table is as before or, once the next exclusive
// open has completed the pack, exactly the packed table; no journal is left behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "pack_tables.h"
#include "support/run_command.h"

namespace rt {
namespace {

// Few records deleted at first, so that blocks overwrite records not yet looked at, then
// every other one.
bool mixedDeletions(uint32_t i) {
    return i == 1 || (i < 1200 ? i % 40 == 0 : i % 2 == 0);
}

int32_t packTable(const std::string& path) {
    AREA* a = zt::openTable(path);
    if (a == nullptr) return -1;
    int32_t r = zt::call<DBFM_AREA>(a, SLOT_PACK);
    int32_t c = zt::call<DBFM_AREA>(a, SLOT_CLOSE);
    zrtAreaRelease(a);
    return r != 0 ? r : c;
}

// Opens the table exclusively (which completes a pending pack) and closes it; false when the
// open fails.
bool openAndClose(const std::string& path) {
    AREA* a = zt::openTable(path);
    if (a == nullptr) return false;
    zt::closeArea(a);
    return true;
}

struct Fault {
    const char* op;
    int error;
};

TEST(PackFailure, EveryFailingCallLeavesTheTableAsBeforeOrCompletedByTheNextOpen) {
    zt::TempDir dir;
    const std::string path = dir.file("t.dbf"), journal = path + "-pack";
    const std::vector<uint8_t> base = wideTable(path, 3000, mixedDeletions);
    ASSERT_FALSE(base.empty());
    for (Fault fault :
         {Fault{"write", ENOSPC}, Fault{"read", EIO}, Fault{"commit", EIO}, Fault{"size", EIO}}) {
        uint32_t failed = 0, undone = 0, completed = 0;
        bool through = false;
        for (uint32_t n = 1; n < 200 && !through; ++n) {
            SCOPED_TRACE(std::string(fault.op) + " fails at call " + std::to_string(n));
            zt::writeFile(path, base);
            zrtClearError(nullptr);
            zrtFaultInject(fault.op, n, fault.error);
            const int32_t r = packTable(path);
            zrtFaultInject(fault.op, 0, 0);
            if (r == 0) {
                through = true;
                EXPECT_EQ(zrtLastError(nullptr)->uiOsCode, 0u) << zrtLastErrorText(nullptr);
                EXPECT_FALSE(fileExists(journal));
                const PackOutcome o = judgePack(base, zt::readFile(path));
                EXPECT_TRUE(o.packed) << o.why;
                continue;
            }
            ++failed;
            EXPECT_EQ(zrtLastError(nullptr)->uiOsCode, uint32_t(fault.error))
                << zrtLastErrorText(nullptr);
            const bool pending = fileExists(journal);
            // The completion meets the same failure once more, now and then.
            if (pending && n % 2 == 0) {
                zrtFaultInject(fault.op, n % 5 + 1, fault.error);
                const bool opened = openAndClose(path);
                zrtFaultInject(fault.op, 0, 0);
                if (!opened) {
                    EXPECT_NE(zrtLastError(nullptr)->uiSubCode, 0u);
                }
            }
            ASSERT_TRUE(openAndClose(path)) << zrtLastErrorText(nullptr);
            EXPECT_FALSE(fileExists(journal));
            const PackOutcome o = judgePack(base, zt::readFile(path));
            EXPECT_TRUE(o.before || o.packed) << o.why;
            EXPECT_EQ(o.lost, 0u);
            undone += o.before;
            completed += o.packed;
        }
        EXPECT_TRUE(through) << fault.op;
        std::printf(
            "failing %s: %u packs failed, %u left the table as before, %u were "
            "completed by the next open\n",
            fault.op, failed, undone, completed);
    }
}

// A pack stopped after it moved records leaves its journal; an open whose completion fails to
// open or read the journal (at any of those calls) must keep the journal and the mark, never
// take the failure for a torn entry or a file that is no journal, which would mean nothing
// moved. The next open completes the pack.
TEST(PackFailure, ACompletionThatCannotReadTheJournalLeavesItForTheNextOpen) {
    zt::TempDir dir;
    const std::string path = dir.file("t.dbf"), journal = path + "-pack";
    const std::vector<uint8_t> base = wideTable(path, 3000, mixedDeletions);
    ASSERT_FALSE(base.empty());
    // The first failing read that leaves moved records behind it.
    std::vector<uint8_t> stoppedTable, stoppedJournal;
    for (uint32_t n = 1; n < 50 && stoppedJournal.empty(); ++n) {
        zt::writeFile(path, base);
        zrtFaultInject("read", n, EIO);
        const int32_t r = packTable(path);
        zrtFaultInject("read", 0, 0);
        if (r != 0 && fileExists(journal) && zt::readFile(path) != base) {
            stoppedTable = zt::readFile(path);
            stoppedJournal = zt::readFile(journal);
        }
        ::unlink(journal.c_str());
    }
    ASSERT_FALSE(stoppedJournal.empty()) << "no failing read stopped the pack after a move";
    const struct {
        const char* op;
        uint32_t calls;
        int error;
    } faults[] = {{"read", 12, EIO}, {"open", 4, EACCES}};
    for (const auto& f : faults)
        for (uint32_t k = 1; k <= f.calls; ++k) {
            SCOPED_TRACE(std::string("the completion's ") + f.op + " " + std::to_string(k) +
                         " fails");
            zt::writeFile(path, stoppedTable);
            zt::writeFile(journal, stoppedJournal);
            zrtFaultInject(f.op, k, f.error);
            AREA* faulted = zt::openTable(path);
            zrtFaultInject(f.op, 0, 0);
            if (faulted != nullptr) {
                // An open that succeeds has completed the pack: the program never works on a
                // half-packed table whose journal a later completion would lay over its changes.
                EXPECT_FALSE(fileExists(journal)) << "an exclusive open left the pack unfinished";
                EXPECT_TRUE(judgePack(base, zt::readFile(path)).packed);
                zt::closeArea(faulted);
            }
            ASSERT_TRUE(openAndClose(path)) << zrtLastErrorText(nullptr);
            EXPECT_FALSE(fileExists(journal));
            const PackOutcome o = judgePack(base, zt::readFile(path));
            EXPECT_TRUE(o.packed) << o.why;
            EXPECT_EQ(o.lost, 0u);
            EXPECT_EQ(o.doubled, 0u);
        }
}

// The process may not write past half the table (SIGXFSZ ignored, as a shell's ulimit -f
// leaves it for a program that handles it): the pack stops with the system's reason, the
// table cannot be completed while the limit stands, and is completed once it is lifted.
TEST(PackFailure, AFileSizeLimitStopsThePackAndTheNextOpenCompletesIt) {
    zt::TempDir dir;
    const std::string path = dir.file("t.dbf"), journal = path + "-pack";
    // Only the first record deleted: every kept record moves, up to the end of the file.
    const std::vector<uint8_t> base = wideTable(path, 3000, [](uint32_t i) { return i == 1; });
    ASSERT_FALSE(base.empty());
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto* savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = rlim_t(base.size() / 2);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    zrtClearError(nullptr);
    const int32_t packed = packTable(path);
    const DBFERROR error = *zrtLastError(nullptr);
    const std::string text = zrtLastErrorText(nullptr);
    const bool reopened = openAndClose(path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_NE(packed, 0);
    EXPECT_EQ(error.uiOsCode, uint32_t(EFBIG)) << text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_FALSE(reopened) << "an open completed a pack it could not write";
    EXPECT_TRUE(fileExists(journal));
    ASSERT_TRUE(openAndClose(path)) << zrtLastErrorText(nullptr);
    EXPECT_FALSE(fileExists(journal));
    const PackOutcome o = judgePack(base, zt::readFile(path));
    EXPECT_TRUE(o.packed) << o.why;
}

// A file system of 1 MiB, mounted by the test (it needs root): with the disk full the pack
// cannot write its journal and leaves the table as before; with room again (for a journal as
// large as the records a block overwrites before it has looked at them) it packs.
TEST(PackFailure, AFullFileSystemLeavesTheTableAsBefore) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    zt::TempDir dir;
    const std::string mountPoint = dir.file("small");
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const std::string path = mountPoint + "/t.dbf", journal = path + "-pack";
    AREA* a = zt::createTable(path, fields(false));
    ASSERT_NE(a, nullptr);
    zt::closeArea(a);
    std::vector<uint8_t> bytes = zt::readFile(path);
    const uint32_t header = le16(bytes, 8), len = le16(bytes, 10);
    const uint32_t n = 300 * 1024 / len;  // some 300 KiB of records
    bytes.resize(header + size_t(n) * len + 1, ' ');
    for (uint32_t i = 1; i <= n; ++i) {
        const std::string name = nameOf(i);
        std::memcpy(bytes.data() + header + size_t(i - 1) * len + 1, name.data(), name.size());
    }
    bytes[header] = '*';  // record 1: every other record moves
    bytes.back() = 0x1A;
    put32(bytes, 4, n);
    zt::writeFile(path, bytes);
    const std::string filler = mountPoint + "/filler";
    {
        std::vector<uint8_t> block(4096, 'f');
        FILE* f = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
               std::fflush(f) == 0) {
        }
        std::fclose(f);
    }

    zt::CommandResult full =
        zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " pack " + zt::shellQuote(path));
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_NE(full.err.find(journal), std::string::npos) << full.err;
    EXPECT_FALSE(fileExists(journal));
    EXPECT_EQ(zt::readFile(path), bytes);

    ::unlink(filler.c_str());
    zt::CommandResult roomy =
        zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " pack " + zt::shellQuote(path));
    EXPECT_EQ(roomy.status, 0) << roomy.err;
    EXPECT_FALSE(fileExists(journal));
    const PackOutcome o = judgePack(bytes, zt::readFile(path));
    EXPECT_TRUE(o.packed) << o.why;
}

}  // namespace
}  // namespace rt
