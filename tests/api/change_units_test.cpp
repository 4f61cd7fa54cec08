// Appends with their values and updates land whole or not at all: a write that fails at any
// point leaves the table (and, in exclusive use, the memo file) as it was before the call.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "api/api_test.h"
#include "host/runtime.h"

namespace {

using apitest::ApiTest;
using zephdbf::Table;

uint64_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The memo header's next free block.
uint32_t nextFreeBlock(const std::string& dbt) {
    auto b = zt::readFile(dbt);
    return b.size() < 4 ? 0 : b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
}

struct Files {
    uint64_t table, memo;
    uint32_t next;
    bool operator==(const Files&) const = default;
};

class ChangeUnits : public ApiTest, public ::testing::WithParamInterface<bool> {
  protected:
    ChangeUnits() {
        rt.setWriteThrough(true);  // the record's write happens inside the call
        Table t = rt.create(file("base.dbf"), {{"NAME", 'C', 10}, {"NOTE", 'M'}, {"N", 'N', 5}});
        t.appendRecord([](Table& r) {
            r.put("NAME", "first");
            r.put("NOTE", std::string(700, 'o'));
            r.put("N", 1);
        });
    }
    ~ChangeUnits() override {
        zrtFaultInject("write", 0, 0);
        rt.setWriteThrough(false);
    }

    // A fresh copy of the base table as t.dbf.
    void freshCopy() {
        namespace fs = std::filesystem;
        for (const char* ext : {".dbf", ".dbt"})
            fs::copy_file(file(std::string("base") + ext), file(std::string("t") + ext),
                          fs::copy_options::overwrite_existing);
    }
    Files files() {
        return {sizeOf(file("t.dbf")), sizeOf(file("t.dbt")), nextFreeBlock(file("t.dbt"))};
    }
    Table open() { return rt.open(file("t.dbf"), opening(GetParam())); }

    // Runs `change` on a fresh copy with the n-th write failing; true when it succeeded.
    bool runFailingAt(int n, const std::function<void(Table&)>& change) {
        freshCopy();
        Table t = open();
        zrtFaultInject("write", uint32_t(n), ENOSPC);
        bool ok = true;
        try {
            change(t);
        } catch (const zephdbf::Error&) {
            ok = false;
        }
        zrtFaultInject("write", 0, 0);
        t.close();
        return ok;
    }
};

const std::string kLongNote(3000, 'x');

TEST_P(ChangeUnits, AnAppendWithAMemoThatFailsAnywhereLeavesNoRecord) {
    freshCopy();
    const Files before = files();
    for (int n = 1; n < 40; ++n) {
        const bool ok = runFailingAt(n, [](Table& t) {
            t.appendRecord([](Table& r) {
                r.put("NAME", "second");
                r.put("NOTE", kLongNote);
                r.put("N", 2);
            });
        });
        Table t = open();
        if (!ok) {
            ASSERT_EQ(t.count(), 1u) << "write " << n;
            EXPECT_EQ(files().table, before.table) << "write " << n;
            if (!GetParam()) {
                EXPECT_EQ(files(), before) << "write " << n;
            }
            t.go(1);
            EXPECT_EQ(t.getString("NAME"), "first");
            continue;
        }
        ASSERT_EQ(t.count(), 2u);
        t.go(2);
        EXPECT_EQ(t.getString("NAME"), "second");
        EXPECT_EQ(t.getMemo(1), kLongNote);
        EXPECT_GT(n, 1) << "no write failed: nothing was tested";
        return;
    }
    FAIL() << "the append never got through";
}

TEST_P(ChangeUnits, AnUpdateOfSeveralFieldsThatFailsAnywhereChangesNothing) {
    freshCopy();
    const Files before = files();
    for (int n = 1; n < 40; ++n) {
        const bool ok = runFailingAt(n, [&](Table& t) {
            t.go(1);
            if (GetParam()) {
                ASSERT_TRUE(t.lockRecord(1));
            }
            t.update([](Table& r) {
                r.put("NAME", "changed");
                r.put("NOTE", kLongNote);
                r.put("N", 9);
            });
        });
        Table t = open();
        ASSERT_EQ(t.count(), 1u);
        t.go(1);
        if (!ok) {
            EXPECT_EQ(t.getString("NAME"), "first") << "write " << n;
            EXPECT_EQ(t.getMemo(1), std::string(700, 'o')) << "write " << n;
            EXPECT_EQ(t.getNumber("N"), 1.0) << "write " << n;
            if (!GetParam()) {
                EXPECT_EQ(files(), before) << "write " << n;
            }
            continue;
        }
        EXPECT_EQ(t.getString("NAME"), "changed");
        EXPECT_EQ(t.getMemo(1), kLongNote);
        EXPECT_EQ(t.getNumber("N"), 9.0);
        EXPECT_GT(n, 1) << "no write failed: nothing was tested";
        return;
    }
    FAIL() << "the update never got through";
}

TEST_P(ChangeUnits, AFailingGroupOfAppendsLeavesNoneOrOnlyThoseThatReturned) {
    freshCopy();
    const Files before = files();
    for (int n = 1; n < 60; ++n) {
        int landed = 0;
        const bool ok = runFailingAt(n, [&](Table& t) {
            t.unit([&] {
                for (int i = 0; i < 5; ++i) {
                    t.appendRecord([&](Table& r) {
                        r.put("NAME", "row" + std::to_string(i));
                        r.put("NOTE", kLongNote);
                    });
                    ++landed;
                }
                t.flush();
            });
        });
        Table t = open();
        if (!ok) {
            // Shared: each append stands alone, and those that returned have landed.
            EXPECT_EQ(t.count(), GetParam() ? 1u + landed : 1u) << "write " << n;
            if (!GetParam()) {
                EXPECT_EQ(files(), before) << "write " << n;
            }
            continue;
        }
        EXPECT_EQ(t.count(), 6u);
        t.go(6);
        EXPECT_EQ(t.getString("NAME"), "row4");
        EXPECT_EQ(t.getMemo(1), kLongNote);
        return;
    }
    FAIL() << "the appends never got through";
}

// Inside a unit that goes on after a failed append, the failed record holds no header lock
// and leaves nothing behind.
TEST_P(ChangeUnits, AFailedAppendCaughtInsideAUnitLeavesNothingHeld) {
    freshCopy();
    Table t = open();
    t.unit([&] {
        EXPECT_THROW(t.appendRecord([](Table& r) {
            r.put("NAME", "x");
            throw zephdbf::Error("the program gave up");
        }),
                     zephdbf::Error);
    });
    EXPECT_EQ(t.count(), 1u);
    if (GetParam()) {
        Table other = open();
        other.appendRecord([](Table& r) { r.put("NAME", "other"); });  // the header lock is free
        EXPECT_EQ(other.count(), 2u);
    }
}

// A plain shared append writes its blank record at once; when the unit it is part of fails,
// the record goes while it is the last one, and is marked deleted once others follow it.
TEST_P(ChangeUnits, APlainSharedAppendOfAFailedUnitIsRemovedOrMarkedDeleted) {
    if (!GetParam()) GTEST_SKIP() << "shared use only";
    for (bool othersFollow : {false, true}) {
        SCOPED_TRACE(othersFollow ? "others appended after it" : "still the last record");
        freshCopy();
        Table t = open();
        Table other = open();
        EXPECT_THROW(t.unit([&] {
            t.append();
            t.put("NAME", "half");
            if (othersFollow) other.appendRecord([](Table& r) { r.put("NAME", "other"); });
            throw zephdbf::Error("the program gave up");
        }),
                     zephdbf::Error);
        Table check = open();
        ASSERT_EQ(check.count(), othersFollow ? 3u : 1u);
        if (othersFollow) {
            check.go(2);
            EXPECT_TRUE(check.deleted());
            check.go(3);
            EXPECT_EQ(check.getString("NAME"), "other");
        }
    }
}

TEST_P(ChangeUnits, AFailedUpdateLeavesTheCursorOnTheRecordAsStored) {
    freshCopy();
    Table t = open();
    t.go(1);
    if (GetParam()) {
        ASSERT_TRUE(t.lockRecord(1));
    }
    EXPECT_THROW(t.update([](Table& r) {
        r.put("NAME", "changed");
        throw zephdbf::Error("the program gave up");
    }),
                 zephdbf::Error);
    EXPECT_EQ(t.recno(), 1u);
    EXPECT_EQ(t.getString("NAME"), "first");
}

// Objects a failed append or update stored go with it; the object the record held before
// stays (in shared use each object is committed at once: the new one stays unused).
TEST_P(ChangeUnits, ObjectsOfAFailedAppendOrUpdateGoWithIt) {
    {
        Table t = rt.create(file("o.dbf"), {{"NAME", 'C', 10}, {"PIC", 'O'}});
        t.appendRecord([](Table& r) { r.putObject(1, {"Package", {1, 2, 3}}); });
    }
    Table t = rt.open(file("o.dbf"), opening(GetParam()));
    t.go(1);
    if (GetParam()) {
        ASSERT_TRUE(t.lockRecord(1));
    }
    t.unit([&] {
        t.go(1);
        t.putObject(1, {"Package", {4, 5}});  // an earlier change, kept: not part of what fails
    });
    auto gaveUp = [](Table& r) {
        r.putObject(1, {"Picture", {9, 9, 9, 9}});
        throw zephdbf::Error("the program gave up");
    };
    EXPECT_THROW(t.update(gaveUp), zephdbf::Error);
    EXPECT_THROW(t.appendRecord(gaveUp), zephdbf::Error);
    t.close();
    Table back = rt.open(file("o.dbf"));
    ASSERT_EQ(back.count(), 1u);
    back.go(1);
    auto o = back.getObject("PIC");
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->type, "Package");
    EXPECT_EQ(o->bytes, (std::vector<uint8_t>{4, 5}));
}

INSTANTIATE_TEST_SUITE_P(Exclusive, ChangeUnits, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Shared, ChangeUnits, ::testing::Values(true));

}  // namespace
