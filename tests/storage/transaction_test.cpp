// Transacted changes, commit by replacement, share modes across opens and processes, and a
// commit that fails on a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "host/runtime.h"
#include "storage_test_util.h"
#include "support/test_host.h"

using namespace st;

namespace {

constexpr uint32_t kCreate = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr uint32_t kShared = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_DENY_NONE;
constexpr uint32_t kExclusive = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

std::vector<uint8_t> streamOf(const std::string& path, const std::string& name) {
    Stg root;
    std::vector<uint8_t> bytes;
    if (openDoc(path, kShared, root) != 0 || !getStream(root.p, name, bytes)) return {};
    return bytes;
}

void makeStore(const std::string& path, const std::vector<uint8_t>& value) {
    Stg root;
    ASSERT_EQ(createDoc(path, kCreate, root), 0);
    ASSERT_EQ(putStream(root.p, "v", value), 0);
    ASSERT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
}

size_t filesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST(StorageTransaction, ChangesReachTheFileOnlyAtTheRootCommit) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL");
    makeStore(path, {1});
    Stg writer;
    ASSERT_EQ(openDoc(path, kShared, writer), 0);
    ASSERT_EQ(putStream(writer.p, "v", {2}), 0);
    Stg sub;
    ASSERT_EQ(IStorage_CreateStorage(writer.p, w("NEW1").c_str(), STGM_READWRITE, &sub.p), 0);
    ASSERT_EQ(putStream(sub.p, "x", {9}), 0);
    EXPECT_EQ(IStorage_Commit(sub.p, 0), 0);  // a sub-storage commit does not reach the file
    Stg reader;
    ASSERT_EQ(openDoc(path, kShared, reader), 0);
    EXPECT_EQ(streamOf(path, "v"), std::vector<uint8_t>{1});

    ASSERT_EQ(IStorage_Commit(writer.p, STGC_OVERWRITE), 0);
    EXPECT_EQ(streamOf(path, "v"), std::vector<uint8_t>{2});
    // An earlier opener keeps the snapshot it opened.
    std::vector<uint8_t> old;
    ASSERT_TRUE(getStream(reader.p, "v", old));
    EXPECT_EQ(old, std::vector<uint8_t>{1});
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(StorageTransaction, ReleaseWithoutCommitDropsEverything) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL");
    makeStore(path, {1});
    auto before = zt::readFile(path);
    {
        Stg root;
        ASSERT_EQ(openDoc(path, kExclusive, root), 0);
        ASSERT_EQ(putStream(root.p, "v", pattern(10000, 1)), 0);
        ASSERT_EQ(IStorage_DestroyElement(root.p, w("v").c_str()), 0);
        EXPECT_NE(IStorage_DestroyElement(root.p, w("v").c_str()), 0);
    }
    EXPECT_EQ(zt::readFile(path), before);
}

TEST(StorageTransaction, DestroyedElementsAreGoneAfterCommit) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL");
    {
        Stg root;
        ASSERT_EQ(createDoc(path, kCreate, root), 0);
        for (const char* name : {"A1", "B2", "C3"}) {
            Stg sub;
            ASSERT_EQ(IStorage_CreateStorage(root.p, w(name).c_str(), STGM_READWRITE, &sub.p), 0);
            ASSERT_EQ(putStream(sub.p, "Contents", pattern(5000, 3)), 0);
        }
        ASSERT_EQ(IStorage_DestroyElement(root.p, w("b2").c_str()), 0);
        ASSERT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
    }
    Stg root;
    ASSERT_EQ(openDoc(path, kExclusive, root), 0);
    EXPECT_EQ(listTree(root.p),
              (std::map<std::string, int64_t>{
                  {"A1", -1}, {"A1/Contents", 5000}, {"C3", -1}, {"C3/Contents", 5000}}));
}

// A rename moves the element with everything in it, also bytes that still lie in the file,
// keeps what is open on it working, and changes nothing when it cannot be made.
TEST(StorageTransaction, RenamedElementsKeepTheirContents) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL");
    {
        Stg root;
        ASSERT_EQ(createDoc(path, kCreate, root), 0);
        Stg sub;
        ASSERT_EQ(IStorage_CreateStorage(root.p, w("A1").c_str(), STGM_READWRITE, &sub.p), 0);
        ASSERT_EQ(putStream(sub.p, "Contents", pattern(5000, 3)), 0);
        ASSERT_EQ(putStream(root.p, "v", {1}), 0);
        ASSERT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
    }
    {
        Stg root;
        ASSERT_EQ(openDoc(path, kExclusive, root), 0);
        Stg open;
        ASSERT_EQ(IStorage_OpenStorage(root.p, w("A1").c_str(), 0, &open.p), 0);
        const auto before = listTree(root.p);
        const struct {
            const char* from;
            const char* to;
            int32_t result;
        } refused[] = {{"B7", "C1", STG_E_FILENOTFOUND},
                       {"A1", "V", STG_E_FILEALREADYEXISTS},
                       {"A1", "A/1", int32_t(0x800300FC)}};
        for (const auto& c : refused) {
            EXPECT_EQ(IStorage_RenameElement(root.p, w(c.from).c_str(), w(c.to).c_str()), c.result)
                << c.from << " -> " << c.to;
            EXPECT_EQ(listTree(root.p), before);
        }
        ASSERT_EQ(IStorage_RenameElement(root.p, w("a1").c_str(), w("B7").c_str()), 0);
        ASSERT_EQ(IStorage_RenameElement(root.p, w("B7").c_str(), w("b7").c_str()), 0);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(getStream(open.p, "Contents", bytes));
        EXPECT_EQ(bytes, pattern(5000, 3));
        ASSERT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
    }
    const std::map<std::string, int64_t> renamed = {{"b7", -1}, {"b7/Contents", 5000}, {"v", 1}};
    Stg root;
    ASSERT_EQ(openDoc(path, kShared, root), 0);
    EXPECT_EQ(listTree(root.p), renamed);
    std::string error;
    EXPECT_EQ(listWithOlefile(path, &error), renamed) << error;
    EXPECT_EQ(catWithOlefile(path, "b7/Contents"), pattern(5000, 3));
}

// A revert drops the changes in every share mode, and drops them all the same when the file
// cannot be read again: they never reach the file, and the tree is read before it changes.
TEST(StorageTransaction, RevertDropsTheChangesEvenWhenTheFileCannotBeReadAgain) {
    for (uint32_t mode : {kExclusive, kShared}) {
        SCOPED_TRACE(mode == kExclusive ? "exclusive" : "shared");
        zt::TempDir dir;
        std::string path = dir.file("T.DFL");
        makeStore(path, {1});
        const auto before = zt::readFile(path);
        Stg root;
        ASSERT_EQ(openDoc(path, mode, root), 0);
        ASSERT_EQ(putStream(root.p, "v", {2}), 0);
        EXPECT_EQ(IStorage_Revert(root.p), 0);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(getStream(root.p, "v", bytes));
        EXPECT_EQ(bytes, std::vector<uint8_t>{1});

        ASSERT_EQ(putStream(root.p, "v", {3}), 0);
        zrtFaultInject("stat", 1, EIO);  // the re-read's first look at the file
        EXPECT_NE(IStorage_Revert(root.p), 0);
        zrtFaultInject("stat", 0, 0);
        EXPECT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
        EXPECT_EQ(zt::readFile(path), before);
        // A change made on the tree before it is read again would carry the dropped one along.
        ASSERT_EQ(putStream(root.p, "w", {4}), 0);
        EXPECT_NE(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
        EXPECT_NE(IStorage_LockUpdate(root.p), 0);
        EXPECT_EQ(zt::readFile(path), before);

        ASSERT_EQ(IStorage_Revert(root.p), 0);
        ASSERT_EQ(IStorage_LockUpdate(root.p), 0);
        ASSERT_EQ(putStream(root.p, "w", {5}), 0);
        ASSERT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
        IStorage_UnlockUpdate(root.p);
        EXPECT_EQ(listTree(root.p), (std::map<std::string, int64_t>{{"v", 1}, {"w", 1}}));
        EXPECT_TRUE(getStream(root.p, "v", bytes));
        EXPECT_EQ(bytes, std::vector<uint8_t>{1});
    }
}

TEST(StorageTransaction, ReadOnlyOpenRefusesChanges) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL");
    makeStore(path, {1});
    Stg root;
    ASSERT_EQ(openDoc(path, STGM_TRANSACTED | STGM_SHARE_DENY_NONE, root), 0);
    EXPECT_NE(putStream(root.p, "w", {1}), 0);
    Stm s;
    ASSERT_EQ(IStorage_OpenStream(root.p, w("v").c_str(), 0, &s.p), 0);
    uint32_t n = 0;
    EXPECT_NE(IStream_Write(s.p, "x", 1, &n), 0);
    EXPECT_NE(IStorage_RenameElement(root.p, w("v").c_str(), w("w").c_str()), 0);
    EXPECT_NE(IStorage_LockUpdate(root.p), 0);
    // Nothing changed, so a reader's commit (a table closing) has nothing to fail on.
    EXPECT_EQ(IStorage_Commit(root.p, 0), 0);
}

TEST(StorageSharing, ExclusiveAndSharedOpensExcludeEachOther) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL");
    makeStore(path, {1});
    {
        Stg shared1, shared2, exclusive;
        ASSERT_EQ(openDoc(path, kShared, shared1), 0);
        ASSERT_EQ(openDoc(path, kShared, shared2), 0);
        EXPECT_NE(openDoc(path, kExclusive, exclusive), 0);
        EXPECT_NE(
            createDoc(path, STGM_TRANSACTED | STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                      exclusive),
            0);
        // A commit of one shared opener keeps the lock on the file it puts in place.
        ASSERT_EQ(IStorage_Commit(shared1.p, 0), 0);
        EXPECT_NE(openDoc(path, kExclusive, exclusive), 0);
    }
    Stg exclusive, other;
    ASSERT_EQ(openDoc(path, kExclusive, exclusive), 0);
    EXPECT_NE(openDoc(path, kShared, other), 0);
    EXPECT_NE(createDoc(path, kCreate, other), 0);
    ASSERT_EQ(IStorage_Commit(exclusive.p, 0), 0);
    EXPECT_NE(openDoc(path, kShared, other), 0);  // still held after the file was replaced
}

// Shared openers change one store in turn: each update starts from the store as it is on the
// disk, and a commit from an older snapshot is refused rather than put over another's.
TEST(StorageSharing, UpdatesOfSharedOpenersMerge) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL");
    makeStore(path, {1});
    Stg a, b;
    ASSERT_EQ(openDoc(path, kShared, a), 0);
    ASSERT_EQ(openDoc(path, kShared, b), 0);
    Stm bValue;
    ASSERT_EQ(IStorage_OpenStream(b.p, w("v").c_str(), 0, &bValue.p), 0);

    ASSERT_EQ(IStorage_LockUpdate(a.p), 0);
    ASSERT_EQ(putStream(a.p, "v", {2}), 0);
    ASSERT_EQ(putStream(a.p, "fromA", pattern(5000, 1)), 0);
    ASSERT_EQ(IStorage_Commit(a.p, 0), 0);
    IStorage_UnlockUpdate(a.p);

    ASSERT_EQ(putStream(b.p, "stale", {9}), 0);
    EXPECT_NE(IStorage_Commit(b.p, 0), 0);
    EXPECT_NE(IStorage_LockUpdate(b.p), 0);
    ASSERT_EQ(IStorage_Revert(b.p), 0);
    ASSERT_EQ(IStorage_LockUpdate(b.p), 0);
    // A stream opened before the update reads the store as it is now.
    uint8_t v = 0;
    uint32_t got = 0;
    ASSERT_EQ(IStream_Read(bValue.p, &v, 1, &got), 0);
    EXPECT_EQ(v, 2);
    ASSERT_EQ(putStream(b.p, "fromB", {3}), 0);
    ASSERT_EQ(IStorage_Commit(b.p, 0), 0);
    IStorage_UnlockUpdate(b.p);

    Stg after;
    ASSERT_EQ(openDoc(path, kShared, after), 0);
    EXPECT_EQ(listTree(after.p),
              (std::map<std::string, int64_t>{{"fromA", 5000}, {"fromB", 1}, {"v", 1}}));
}

TEST(StorageSharing, AnExclusiveOpenInAnotherProcessIsSeen) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL");
    makeStore(path, {1});
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    if (child == 0) {
        Stg root;
        char c = openDoc(path, kExclusive, root) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    Stg root;
    EXPECT_NE(openDoc(path, kShared, root), 0);
    (void)!write(done[1], &c, 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(openDoc(path, kShared, root), 0);
}

TEST(StorageTransaction, ACommitThatCannotBeWrittenLeavesTheOldFile) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL");
    makeStore(path, {1});
    auto before = zt::readFile(path);
    Stg root;
    ASSERT_EQ(openDoc(path, kExclusive, root), 0);
    ASSERT_EQ(putStream(root.p, "v", pattern(1 << 20, 5)), 0);
    // A file size limit makes every write past it fail as a full disk would.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int32_t r = IStorage_Commit(root.p, STGC_OVERWRITE);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_NE(r, 0);
    EXPECT_EQ(zt::readFile(path), before);
    EXPECT_EQ(filesIn(dir.path()), 1u);  // no temporary file is left behind
    ASSERT_EQ(IStorage_Commit(root.p, STGC_OVERWRITE), 0);
    IStorage_Release(root.p);
    root.p = nullptr;
    EXPECT_EQ(streamOf(path, "v"), pattern(1 << 20, 5));
}

// Whichever call of a commit fails (the temporary file's open, any write, a read of a large
// stream still in the old file, the flush), the commit reports it, the file stays as it was
// and no temporary is left; the same change commits once the calls succeed again.
TEST(StorageTransaction, ACommitFailingAtAnyCallLeavesTheOldFile) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL");
    {
        Stg root;
        ASSERT_EQ(createDoc(path, kCreate, root), 0);
        ASSERT_EQ(putStream(root.p, "big", pattern(3 << 20, 1)), 0);
        ASSERT_EQ(putStream(root.p, "v", {1}), 0);
        ASSERT_EQ(IStorage_Commit(root.p, 0), 0);
    }
    const auto before = zt::readFile(path);
    for (const char* op : {"open", "write", "read", "commit"}) {
        bool committed = false;
        for (uint32_t nth = 1; nth < 100 && !committed; ++nth) {
            Stg root;
            ASSERT_EQ(openDoc(path, kShared, root), 0);
            ASSERT_EQ(IStorage_LockUpdate(root.p), 0);
            ASSERT_EQ(putStream(root.p, "new", pattern(10000, 2)), 0);
            ASSERT_EQ(IStorage_DestroyElement(root.p, w("v").c_str()), 0);
            zrtFaultInject(op, nth, EIO);
            int32_t r = IStorage_Commit(root.p, 0);
            zrtFaultInject(op, 0, 0);
            IStorage_UnlockUpdate(root.p);
            committed = r == 0;
            if (committed) break;
            ASSERT_TRUE(zt::readFile(path) == before) << op << " " << nth;
            ASSERT_EQ(filesIn(dir.path()), 1u) << op << " " << nth;
        }
        ASSERT_TRUE(committed) << op;
        EXPECT_EQ(streamOf(path, "new"), pattern(10000, 2)) << op;
        EXPECT_EQ(streamOf(path, "big"), pattern(3 << 20, 1)) << op;
        // The next round starts from the store as it was.
        zt::writeFile(path, before);
    }
}

// A create refuses a name that exists, as a file or as a symbolic link (a dangling one too),
// and never writes through the link; with STGM_CREATE the link itself is replaced.
TEST(StorageTransaction, CreateNeverClobbersNorFollowsALink) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL"), victim = dir.file("victim");
    constexpr uint32_t kNew = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    Stg root;
    EXPECT_NE(createDoc(path, kNew, root), 0);
    EXPECT_FALSE(std::filesystem::exists(victim));
    ASSERT_EQ(createDoc(path, kCreate, root), 0);
    EXPECT_FALSE(std::filesystem::exists(victim));
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    IStorage_Release(root.p);
    root.p = nullptr;
    auto before = zt::readFile(path);
    EXPECT_NE(createDoc(path, kNew, root), 0);
    EXPECT_TRUE(zt::readFile(path) == before);
}

TEST(StorageTransaction, TemporariesOfDeadCommittersAreRemoved) {
    zt::TempDir dir;
    std::string path = dir.file("T.DFL");
    makeStore(path, {1});
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    std::string stale = path + ".~" + std::to_string(dead) + ".1";
    zt::writeFile(stale, {1, 2, 3});
    std::string living = path + ".~" + std::to_string(getppid()) + ".1";
    zt::writeFile(living, {1, 2, 3});
    Stg root;
    ASSERT_EQ(openDoc(path, kExclusive, root), 0);
    ASSERT_EQ(IStorage_Commit(root.p, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(living));
}

}  // namespace

namespace {

// Large streams are read from the file only when used, also across commits that move them.
TEST(StorageTransaction, LargeStreamsStayReadableAcrossCommits) {
    zt::TempDir dir;
    std::string path = dir.file("L.DFL");
    {
        Stg root;
        ASSERT_EQ(createDoc(path, kCreate, root), 0);
        ASSERT_EQ(putStream(root.p, "a", pattern(300000, 1)), 0);
        ASSERT_EQ(putStream(root.p, "b", pattern(9000, 2)), 0);
        ASSERT_EQ(IStorage_Commit(root.p, 0), 0);
    }
    Stg root;
    ASSERT_EQ(openDoc(path, kExclusive, root), 0);
    Stm kept;
    ASSERT_EQ(IStorage_OpenStream(root.p, w("a").c_str(), 0, &kept.p), 0);
    ASSERT_EQ(IStorage_DestroyElement(root.p, w("a").c_str()), 0);
    ASSERT_EQ(putStream(root.p, "c", pattern(70000, 3)), 0);
    ASSERT_EQ(IStorage_Commit(root.p, 0), 0);
    // A stream destroyed before the commit still reads its bytes from the old file.
    std::vector<uint8_t> got(300000);
    uint32_t n = 0;
    ASSERT_EQ(IStream_Read(kept.p, got.data(), uint32_t(got.size()), &n), 0);
    EXPECT_EQ(n, got.size());
    EXPECT_EQ(got, pattern(300000, 1));
    // The others now come from the new file, and change from there.
    std::vector<uint8_t> b;
    ASSERT_TRUE(getStream(root.p, "b", b));
    EXPECT_EQ(b, pattern(9000, 2));
    Stm c;
    ASSERT_EQ(IStorage_OpenStream(root.p, w("c").c_str(), STGM_READWRITE, &c.p), 0);
    ASSERT_EQ(IStream_Seek(c.p, 69999, STREAM_SEEK_SET, nullptr), 0);
    ASSERT_EQ(IStream_Write(c.p, "xy", 2, &n), 0);
    ASSERT_EQ(IStorage_Commit(root.p, 0), 0);
    IStream_Release(c.p);
    c.p = nullptr;
    IStream_Release(kept.p);
    kept.p = nullptr;
    IStorage_Release(root.p);
    root.p = nullptr;
    auto expect = pattern(70000, 3);
    expect[69999] = 'x';
    expect.push_back('y');
    EXPECT_EQ(streamOf(path, "c"), expect);
    EXPECT_EQ(streamOf(path, "b"), pattern(9000, 2));
    std::string error;
    EXPECT_EQ(listWithOlefile(path, &error),
              (std::map<std::string, int64_t>{{"b", 9000}, {"c", 70001}}))
        << error;
}

}  // namespace
