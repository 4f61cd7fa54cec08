// Each table operation meets a failing disk at its first, second, third... read or write until
// it gets through: every failing call says so, and the table still opens with the records it
// held before the call.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include "robust_tables.h"

namespace rt {
namespace {

// Close whose answer counts: a write-back that fails at close must say so.
int32_t closeReporting(AREA* a) {
    int32_t r = zt::call<DBFM_AREA>(a, SLOT_CLOSE);
    zrtAreaRelease(a);
    return r;
}

// Opens the table, runs the work on it and closes it; non-zero when any step fails.
int32_t onTable(const std::string& path, const std::function<int32_t(AREA*)>& work) {
    AREA* a = zt::openTable(path);
    if (a == nullptr) return -1;
    int32_t r = work(a);
    int32_t c = closeReporting(a);
    return r != 0 ? r : c;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The records kept by a pack of `before`, in order.
Content kept(const Content& before) {
    Content out;
    for (const Rec& r : before)
        if (!r.deleted) out.push_back(r);
    return out;
}

// `after` holds `before` unchanged but for record `changing` (1-based; 0: none), which is
// either as before or as `changed`, and a tail of new records that may or may not be there.
bool prefixIntact(const Content& before, const Content& after, uint32_t changing = 0,
                  const Rec* changed = nullptr) {
    if (after.size() < before.size()) return false;
    for (size_t i = 0; i < before.size(); ++i) {
        if (after[i] == before[i]) continue;
        if (i + 1 != changing || changed == nullptr || !(after[i] == *changed)) return false;
    }
    return true;
}

struct IoCase {
    const char* what;
    bool memo;
    bool baseline;  // a table of 10 records, the even ones deleted, made before the call
    std::function<int32_t(const std::string& dir)> action;
    // Whether the table's content after a failed call is acceptable.
    std::function<bool(const Content& before, const Content& after)> acceptable;
    // The table's content after a call that answered success.
    std::function<Content(const Content& before)> success;
};

const Rec kChanged = {"CHANGED", "", false};

// `before` followed by new records first..last as append() writes them.
Content withNew(const Content& before, uint32_t first, uint32_t last) {
    Content c = before;
    for (uint32_t i = first; i <= last; ++i) c.push_back({nameOf(i), noteOf(i), false});
    return c;
}

std::vector<IoCase> ioCases() {
    auto table = [](const std::string& dir) { return dir + "/t.dbf"; };
    return {
        {"create", true, false,
         [=](const std::string& dir) {
             AREA* a = zt::createTable(table(dir), fields(true));
             if (a == nullptr) return int32_t(-1);
             return closeReporting(a);
         },
         [](const Content&, const Content& after) { return after.empty(); },
         [](const Content&) { return Content{}; }},
        {"append and close", true, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [](AREA* a) { return append(a, 11, 14, true) ? 0 : -1; });
         },
         [](const Content& before, const Content& after) { return prefixIntact(before, after); },
         [](const Content& before) { return withNew(before, 11, 14); }},
        {"put-value", false, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [](AREA* a) {
                 int32_t r = zt::call<DBFM_ULONG>(a, SLOT_GOTO, uint32_t(3));
                 return r != 0 ? r : zt::putString(a, kName, "CHANGED");
             });
         },
         [](const Content& before, const Content& after) {
             Rec changed = before[2];
             changed.name = kChanged.name;
             return after.size() == before.size() && prefixIntact(before, after, 3, &changed);
         },
         [](const Content& before) {
             Content c = before;
             c[2].name = kChanged.name;
             return c;
         }},
        {"put-value of a memo", true, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [](AREA* a) {
                 int32_t r = zt::call<DBFM_ULONG>(a, SLOT_GOTO, uint32_t(3));
                 return r != 0 ? r : zt::putString(a, kNotes, std::string(3000, 'm'));
             });
         },
         [](const Content& before, const Content& after) {
             Rec changed = before[2];
             changed.note = std::string(3000, 'm');
             return after.size() == before.size() && prefixIntact(before, after, 3, &changed);
         },
         [](const Content& before) {
             Content c = before;
             c[2].note = std::string(3000, 'm');
             return c;
         }},
        {"flush", true, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [](AREA* a) {
                 if (!append(a, 11, 11, true)) return int32_t(-1);
                 return zt::call<DBFM_AREA>(a, SLOT_FLUSH);
             });
         },
         [](const Content& before, const Content& after) { return prefixIntact(before, after); },
         [](const Content& before) { return withNew(before, 11, 11); }},
        {"pack", true, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [](AREA* a) { return zt::call<DBFM_AREA>(a, SLOT_PACK); });
         },
         // The open that reads the table back completes a pack that was cut short.
         [](const Content& before, const Content& after) {
             return after == before || after == kept(before);
         },
         [](const Content& before) { return kept(before); }},
        {"zap", true, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [](AREA* a) { return zt::call<DBFM_AREA>(a, SLOT_ZAP); });
         },
         [](const Content& before, const Content& after) {
             return after == before || after.empty();
         },
         [](const Content&) { return Content{}; }},
        {"sort", true, true,
         [=](const std::string& dir) {
             AREA* target = zt::createTable(dir + "/sorted.dbf", fields(true));
             if (target == nullptr) return int32_t(-1);
             int32_t r = onTable(table(dir), [&](AREA* a) {
                 DBFSORTKEY key{kNumber, DBF_SORT_DESCENDING | DBF_SORT_NUMERIC};
                 DBFSORTINFO info{};
                 info.trans.lpaTarget = target;
                 info.trans.uiTransFlags = DBF_TRANS_WHOLE;
                 info.lpSortKeys = &key;
                 info.uiKeyCount = 1;
                 return zt::call<DBFM_SORT>(a, SLOT_SORT, &info);
             });
             int32_t c = closeReporting(target);
             return r != 0 ? r : c;
         },
         [](const Content& before, const Content& after) { return after == before; },
         [](const Content& before) { return before; }},
    };
}

struct Fault {
    const char* op;
    int error;
};

TEST(FailingIo, EveryFailureIsReportedAndLosesNothing) {
    for (const IoCase& c : ioCases()) {
        for (Fault fault : {Fault{"write", ENOSPC}, Fault{"read", EIO}, Fault{"commit", EIO}}) {
            SCOPED_TRACE(std::string(c.what) + ", failing " + fault.op);
            zt::TempDir base;
            Content before;
            if (c.baseline) {
                AREA* a = zt::createTable(base.file("t.dbf"), fields(c.memo));
                ASSERT_NE(a, nullptr);
                ASSERT_TRUE(append(a, 1, 10, c.memo));
                for (uint32_t i = 2; i <= 10; i += 2) {
                    zt::call<DBFM_ULONG>(a, SLOT_GOTO, i);
                    zt::call<DBFM_AREA>(a, SLOT_DELETE);
                }
                before = contentOf(a, c.memo);
                zt::closeArea(a);
            }
            bool succeeded = false;
            uint32_t n = 1;
            for (; n <= 400 && !succeeded; ++n) {
                SCOPED_TRACE("fault at call " + std::to_string(n));
                zt::TempDir dir;
                for (const char* name : {"t.dbf", "t.dbt"})
                    if (exists(base.file(name)))
                        zt::writeFile(dir.file(name), zt::readFile(base.file(name)));
                zrtClearError(nullptr);
                zrtFaultInject(fault.op, n, fault.error);
                int32_t r = c.action(dir.path());
                zrtFaultInject(fault.op, 0, 0);
                const bool reported =
                    zrtLastError(nullptr)->uiSubCode != 0 || zrtLastError(nullptr)->uiOsCode != 0;
                if (r == 0 && !reported) {
                    // A call that answered success did all its work: nothing was lost to a
                    // failure it did not report.
                    succeeded = true;
                    if (!exists(dir.file("t.dbf"))) {
                        ADD_FAILURE() << "no table after a successful call";
                        continue;
                    }
                    AREA* a = zt::openTable(dir.file("t.dbf"));
                    ASSERT_NE(a, nullptr) << zrtLastErrorText(nullptr);
                    Content after = contentOf(a, c.memo);
                    zt::closeArea(a);
                    EXPECT_EQ(after, c.success(before));
                    // The count in the header was written too (open lowers a count the file
                    // does not hold, which would hide a lost header write).
                    EXPECT_EQ(le32(zt::readFile(dir.file("t.dbf")), 4), after.size());
                    continue;
                }
                EXPECT_NE(r, 0) << "an error was reported but the call answered success: "
                                << zrtLastErrorText(nullptr);
                if (!c.baseline && !exists(dir.file("t.dbf"))) continue;
                AREA* a = zt::openTable(dir.file("t.dbf"));
                if (!c.baseline && a == nullptr) {
                    ADD_FAILURE() << "a failed create left a table that does not open: "
                                  << zrtLastErrorText(nullptr);
                    continue;
                }
                ASSERT_NE(a, nullptr) << zrtLastErrorText(nullptr);
                Content after = contentOf(a, c.memo);
                zt::closeArea(a);
                EXPECT_TRUE(c.acceptable(before, after))
                    << after.size() << " records after the failure";
            }
            EXPECT_TRUE(succeeded) << "never got through";
            std::printf("%s, failing %s: through after %u failing calls\n", c.what, fault.op,
                        n - 2);
        }
    }
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// A disk that stays full: every write that would grow the table fails, not only the first.
class FullDisk {
  public:
    explicit FullDisk(const std::string& path) {
        struct stat st;
        ::stat(path.c_str(), &st);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = rlim_t(st.st_size);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }

  private:
    struct rlimit saved_;
    void (*saved_handler_)(int);
};

// Appends on a full disk: the failure reaches the caller through append, put-value, flush or
// close, and the table keeps its records with a header that matches the file.
TEST(FailingIo, FullDiskIsReportedAndLosesNothing) {
    for (bool flushFirst : {false, true}) {
        SCOPED_TRACE(flushFirst ? "flush, then close" : "close");
        zt::TempDir dir;
        const std::string path = dir.file("t.dbf");
        ASSERT_TRUE(makeTable(path, 3, false));
        AREA* a = zt::openTable(path);
        ASSERT_NE(a, nullptr);
        int32_t failures = 0;
        zrtClearError(nullptr);
        {
            FullDisk full(path);
            failures += append(a, 4, 6, false) ? 0 : 1;
            if (flushFirst) failures += zt::call<DBFM_AREA>(a, SLOT_FLUSH) != 0;
            failures += closeReporting(a) != 0;
        }
        EXPECT_GT(failures, 0) << "appends that never reached the disk were answered success";
        EXPECT_NE(zrtLastError(nullptr)->uiOsCode, 0u);
        AREA* b = zt::openTable(path);
        ASSERT_NE(b, nullptr) << zrtLastErrorText(nullptr);
        EXPECT_EQ(names(b), (std::vector<std::string>{"R1", "R2", "R3"}));
        zt::closeArea(b);
    }
}

// A failing commit (fsync) means the data may not be on the disk: flush and close say so.
TEST(FailingIo, FailingCommitIsReported) {
    zt::TempDir dir;
    const std::string path = dir.file("t.dbf");
    ASSERT_TRUE(makeTable(path, 3, false));
    AREA* a = zt::openTable(path);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(append(a, 4, 4, false));
    zrtFaultInject("commit", 1, EIO);
    EXPECT_NE(zt::call<DBFM_AREA>(a, SLOT_FLUSH), 0);
    ASSERT_TRUE(append(a, 5, 5, false));
    zrtFaultInject("commit", 1, EIO);
    EXPECT_NE(closeReporting(a), 0);
    zrtFaultInject("commit", 0, 0);
}

}  // namespace
}  // namespace rt
