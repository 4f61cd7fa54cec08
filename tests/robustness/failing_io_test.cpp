// Each table operation meets a failing disk at its first, second, third... read, write,
// commit, size change, size question or open until it has made all its calls: every failing
// call says so, and the table still opens with the records it held before the call.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "robust_tables.h"
#include "support/run_command.h"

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

// The layouts the sweep's tables are made in. Each has NAME and NUM, and but for the plain
// one NOTES; the other layouts add a binary memo field PIC, the extended one nullable fields
// and the variable kinds V and Q.
enum KindBit : uint32_t {
    kPlain = 1,
    kDbt = 2,
    kFpt = 4,
    kLevel4 = 8,
    kExtended = 16,
    kObjects = 32,  // a DBT table with an object field PIC, its objects in a store
};
constexpr uint32_t kMemoKinds = kDbt | kFpt | kLevel4 | kExtended;
constexpr uint32_t kBlobKinds = kFpt | kLevel4 | kExtended;
enum MoreField : uint32_t { kBlob = 3, kVar, kBin };

struct Kind {
    KindBit bit;
    const char* what;
    const char* create;  // zdbf create's arguments after the table; null: made by the driver
};
const Kind kKinds[] = {
    {kPlain, "no memo", nullptr},
    {kDbt, "DBT", nullptr},
    {kFpt, "FPT", "--layout fpt-memo NAME:C:10 NUM:N:6 NOTES:M PIC:P"},
    {kLevel4, "level-4 DBT", "--layout level4 NAME:C:10 NUM:N:6 NOTES:M PIC:G"},
    {kExtended, "extended",
     "--layout extended NAME:C:10 NUM:N:6 NOTES:M PIC:G:null VAR:V:12:null BIN:Q:8:null"},
    {kObjects, "object store", nullptr},
};

// The fields of the tables the driver makes.
std::vector<zt::FieldSpec> fieldsOf(KindBit kind) {
    std::vector<zt::FieldSpec> f = fields(kind != kPlain);
    if (kind == kObjects) f.push_back({"PIC", 'O', 10});
    return f;
}

// Bytes that a text would not hold, in binary fields and blocks.
std::string blobOf(uint32_t i) {
    return std::string("\0\x1A", 2) + std::string(i % 4 * 150, 'p') + nameOf(i);
}
std::string binOf(uint32_t i) {
    return std::string(i % 3 + 1, '\0') + char(i);
}

// The fields after NOTES of record i as the baseline writes them: PIC (an object in the odd
// records), and VAR (null in the odd records) and BIN; in `more` the values they read back as.
int32_t putMore(AREA* a, KindBit kind, uint32_t i, std::vector<Value>* more) {
    if (kind == kObjects) {
        more->push_back(i % 2 != 0 ? blobOf(i) : "");
        return i % 2 != 0 ? putObject(a, kBlob, blobOf(i)) : 0;
    }
    if ((kind & kBlobKinds) == 0) return 0;
    more->push_back(blobOf(i));
    if (int32_t r = zt::putString(a, kBlob, blobOf(i)); r != 0 || kind != kExtended) return r;
    DBFVALUE nil{};
    int32_t r = i % 2 != 0 ? zt::call<DBFM_FIELDVALUE>(a, SLOT_PUTVALUE, kVar, &nil)
                           : zt::putString(a, kVar, "v" + std::to_string(i));
    more->push_back(i % 2 != 0 ? Value() : Value("v" + std::to_string(i)));
    more->push_back(binOf(i));
    return r != 0 ? r : zt::putString(a, kBin, binOf(i));
}

struct IoCase {
    const char* what;
    uint32_t kinds;
    bool baseline;  // a table of 10 records, the even ones deleted, made before the call
    // The call, on dir/t.dbf (and dir/sorted.dbf, an empty table of the same kind).
    std::function<int32_t(const std::string& dir)> action;
    // Whether the table's content after a failed call is acceptable.
    std::function<bool(const Content& before, const Content& after)> acceptable;
    // The table's content after a call that answered success; `blank` holds the fields
    // after NOTES as a new record has them.
    std::function<Content(const Content& before, const std::vector<Value>& blank)> success;
};

const Rec kChanged = {"CHANGED", "", false};
const std::string kLonger(3000, 'm');

// `before` followed by new records first..last as append() writes them.
Content withNew(const Content& before, const std::vector<Value>& blank, uint32_t first,
                uint32_t last) {
    Content c = before;
    for (uint32_t i = first; i <= last; ++i) c.push_back({nameOf(i), noteOf(i), false, blank});
    return c;
}

// Goes to record n and puts values into it; the first failing answer.
int32_t change(AREA* a, uint32_t n, const std::vector<std::pair<uint32_t, Value>>& values) {
    if (int32_t r = zt::call<DBFM_ULONG>(a, SLOT_GOTO, n); r != 0) return r;
    for (const auto& [field, value] : values) {
        DBFVALUE nil{};
        const int32_t r = value ? zt::putString(a, field, *value)
                                : zt::call<DBFM_FIELDVALUE>(a, SLOT_PUTVALUE, field, &nil);
        if (r != 0) return r;
    }
    return 0;
}

// A case that changes record n: the call, and the record as it is after it.
struct Change {
    uint32_t record;
    std::function<void(Rec&)> apply;
    Rec of(const Content& before) const {
        Rec r = before[record - 1];
        apply(r);
        return r;
    }
    bool acceptable(const Content& before, const Content& after) const {
        const Rec changed = of(before);
        return after.size() == before.size() && prefixIntact(before, after, record, &changed);
    }
    Content success(const Content& before) const {
        Content c = before;
        c[record - 1] = of(before);
        return c;
    }
};

// A case that puts values into record n, on the tables of `kinds`.
IoCase changing(const char* what, uint32_t kinds, uint32_t n,
                std::vector<std::pair<uint32_t, Value>> values, std::function<void(Rec&)> apply) {
    auto table = [](const std::string& dir) { return dir + "/t.dbf"; };
    const Change c{n, std::move(apply)};
    return {
        what,
        kinds,
        true,
        [=](const std::string& dir) {
            return onTable(table(dir), [&](AREA* a) { return change(a, n, values); });
        },
        [=](const Content& before, const Content& after) { return c.acceptable(before, after); },
        [=](const Content& before, const std::vector<Value>&) { return c.success(before); }};
}

// Puts an object into record n, inside a change unit when `unit` says so (rolled back when a
// step fails, as a program does).
int32_t putObjectInto(AREA* a, uint32_t n, const std::string& bytes, bool unit) {
    auto info = [&](uint32_t code, bool on) {
        DBFVALUE v{};
        zrtValueLogical(&v, on ? 1 : 0);
        return zt::call<DBFM_INFO>(a, SLOT_INFO, code, &v);
    };
    if (int32_t r = zt::call<DBFM_ULONG>(a, SLOT_GOTO, n); r != 0) return r;
    if (unit && info(DBF_INFO_UNIT, true) != 0) return -1;
    int32_t r = putObject(a, kBlob, bytes);
    if (unit) {
        if (r == 0) r = zt::call<DBFM_AREA>(a, SLOT_GOCOLD);
        if (r != 0) info(DBF_INFO_ROLLBACK, false);
        if (info(DBF_INFO_UNIT, false) != 0 && r == 0) r = -1;
    }
    return r;
}

// A case that puts an object into record n (the odd records hold one, the even ones none).
IoCase objectCase(const char* what, uint32_t n, bool unit) {
    const std::string bytes = std::string(5000, 'o') + std::string("\0\x1A", 2);
    const Change c{n, [=](Rec& r) { r.more[0] = bytes; }};
    return {
        what,
        kObjects,
        true,
        [=](const std::string& dir) {
            return onTable(dir + "/t.dbf",
                           [&](AREA* a) { return putObjectInto(a, n, bytes, unit); });
        },
        [=](const Content& before, const Content& after) { return c.acceptable(before, after); },
        [=](const Content& before, const std::vector<Value>&) { return c.success(before); }};
}

// Records first..first + n - 1 moved as one block through table information `code` (a read
// or write of records in place, or an append).
int32_t moveBlock(AREA* a, uint32_t code, std::vector<uint8_t>& bytes, uint32_t first, uint32_t n) {
    bytes.resize(size_t(n) * reinterpret_cast<DBFAREA*>(a)->uiRecordLen);
    DBFRECORDBLOCK block{bytes.data(), n, first};
    DBFVALUE v{};
    v.ulValue = reinterpret_cast<uintptr_t>(&block);
    v.uiType = DBF_T_POINTER;
    return zt::call<DBFM_INFO>(a, SLOT_INFO, code, &v);
}

// Records 1 to 10 read as a block, record 3's NAME changed in it, the block written back.
int32_t putBlockWithRecord3Changed(AREA* a) {
    std::vector<uint8_t> bytes;
    if (int32_t r = moveBlock(a, DBF_INFO_GET_BLOCK, bytes, 1, 10); r != 0) return r;
    const DBFAREA* d = reinterpret_cast<DBFAREA*>(a);
    uint8_t* name = bytes.data() + 2 * d->uiRecordLen + d->lpulFieldOffset[kName];
    std::memset(name, ' ', a->lpFields[kName].uiLen);
    std::memcpy(name, kChanged.name.data(), kChanged.name.size());
    return moveBlock(a, DBF_INFO_PUT_BLOCK, bytes, 1, 10);
}

// Records 1 and 2 read as a block and appended as records 11 and 12.
int32_t appendCopiesOfRecords1And2(AREA* a) {
    std::vector<uint8_t> bytes;
    if (int32_t r = moveBlock(a, DBF_INFO_GET_BLOCK, bytes, 1, 2); r != 0) return r;
    return moveBlock(a, DBF_INFO_APPEND_BLOCK, bytes, 0, 2);
}

std::vector<IoCase> ioCases() {
    auto table = [](const std::string& dir) { return dir + "/t.dbf"; };
    const std::string blob = std::string(2000, '\0') + "\x1A" + std::string(200, 'b');
    const std::string fullVar(12, 'V');
    const std::string bin("\x01\0\x1A", 3);
    return {
        {"create", kDbt, false,
         [=](const std::string& dir) {
             AREA* a = zt::createTable(table(dir), fields(true));
             if (a == nullptr) return int32_t(-1);
             return closeReporting(a);
         },
         [](const Content&, const Content& after) { return after.empty(); },
         [](const Content&, const std::vector<Value>&) { return Content{}; }},
        {"append and close", kMemoKinds, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [](AREA* a) { return append(a, 11, 14, true) ? 0 : -1; });
         },
         [](const Content& before, const Content& after) { return prefixIntact(before, after); },
         [](const Content& before, const std::vector<Value>& blank) {
             return withNew(before, blank, 11, 14);
         }},
        changing("put-value", kPlain, 3, {{kName, kChanged.name}},
                 [](Rec& r) { r.name = kChanged.name; }),
        changing("put-value of a longer memo", kMemoKinds, 3, {{kNotes, kLonger}},
                 [=](Rec& r) { r.note = kLonger; }),
        // Record 6 has the longest text: the shorter one takes fewer of its blocks.
        changing("put-value of a shorter memo", kMemoKinds, 6, {{kNotes, "short"}},
                 [](Rec& r) { r.note = "short"; }),
        changing("put-value of a binary memo", kBlobKinds, 3, {{kBlob, blob}},
                 [=](Rec& r) { r.more[0] = blob; }),
        // A value that fills V (no shorter flag), a short Q, and a PIC made null.
        changing("put-value of nulls, V and Q", kExtended, 3,
                 {{kVar, fullVar}, {kBin, bin}, {kBlob, std::nullopt}},
                 [=](Rec& r) {
                     r.more = {std::nullopt, fullVar, bin};
                 }),
        objectCase("put-value of an object in place of one", 3, false),
        objectCase("put-value of an object into an empty field", 4, false),
        objectCase("update of an object in a unit", 3, true),
        objectCase("update of an empty object field in a unit", 4, true),
        {"append of nulls, V and Q", kExtended, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [&](AREA* a) {
                 if (!append(a, 11, 11, true)) return int32_t(-1);
                 return change(a, 11, {{kVar, "new"}, {kBin, bin}, {kBlob, std::nullopt}});
             });
         },
         [](const Content& before, const Content& after) { return prefixIntact(before, after); },
         [=](const Content& before, const std::vector<Value>& blank) {
             Content c = withNew(before, blank, 11, 11);
             c.back().more = {std::nullopt, "new", bin};
             return c;
         }},
        // The blocks of record 3's text are free after the flush (level 4 keeps a chain of
        // them): the new record's text may go there.
        {"rewrite, flush and append into freed blocks", kMemoKinds, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [&](AREA* a) {
                 if (int32_t r = change(a, 3, {{kNotes, kLonger}}); r != 0) return r;
                 if (int32_t r = zt::call<DBFM_AREA>(a, SLOT_FLUSH); r != 0) return r;
                 return append(a, 11, 11, true) ? 0 : -1;
             });
         },
         [](const Content& before, const Content& after) {
             Rec changed = before[2];
             changed.note = kLonger;
             return prefixIntact(before, after, 3, &changed);
         },
         [](const Content& before, const std::vector<Value>& blank) {
             Content c = withNew(before, blank, 11, 11);
             c[2].note = kLonger;
             return c;
         }},
        {"put of a block of records", kPlain, true,
         [=](const std::string& dir) { return onTable(table(dir), putBlockWithRecord3Changed); },
         [](const Content& before, const Content& after) {
             return Change{3, [](Rec& r) { r.name = kChanged.name; }}.acceptable(before, after);
         },
         [](const Content& before, const std::vector<Value>&) {
             return Change{3, [](Rec& r) { r.name = kChanged.name; }}.success(before);
         }},
        {"append of a block of records", kPlain, true,
         [=](const std::string& dir) { return onTable(table(dir), appendCopiesOfRecords1And2); },
         [](const Content& before, const Content& after) { return prefixIntact(before, after); },
         [](const Content& before, const std::vector<Value>&) {
             Content c = before;
             c.push_back(before[0]);
             c.push_back(before[1]);
             return c;
         }},
        {"flush", kMemoKinds, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [](AREA* a) {
                 if (!append(a, 11, 11, true)) return int32_t(-1);
                 return zt::call<DBFM_AREA>(a, SLOT_FLUSH);
             });
         },
         [](const Content& before, const Content& after) { return prefixIntact(before, after); },
         [](const Content& before, const std::vector<Value>& blank) {
             return withNew(before, blank, 11, 11);
         }},
        {"pack", kMemoKinds | kObjects, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [](AREA* a) { return zt::call<DBFM_AREA>(a, SLOT_PACK); });
         },
         // The open that reads the table back completes a pack that was cut short.
         [](const Content& before, const Content& after) {
             return after == before || after == kept(before);
         },
         [](const Content& before, const std::vector<Value>&) { return kept(before); }},
        {"zap", kMemoKinds | kObjects, true,
         [=](const std::string& dir) {
             return onTable(table(dir), [](AREA* a) { return zt::call<DBFM_AREA>(a, SLOT_ZAP); });
         },
         [](const Content& before, const Content& after) {
             return after == before || after.empty();
         },
         [](const Content&, const std::vector<Value>&) { return Content{}; }},
        {"sort", kMemoKinds | kObjects, true,
         [=](const std::string& dir) {
             AREA* target = zt::openTable(dir + "/sorted.dbf");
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
         [](const Content& before, const std::vector<Value>&) { return before; }},
    };
}

struct Fault {
    const char* op;
    int error;
};

// Copies the files of folder `from` into `to`, those of table stem `stem` under `as`.
void copyTable(const std::string& from, const std::string& to, const std::string& stem,
               const std::string& as) {
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(stem + ".", 0) != 0) continue;
        zt::writeFile(to + "/" + as + name.substr(stem.size()), zt::readFile(entry.path()));
    }
}

// An empty table of each kind, made once, and the fields after NOTES of a new record in it.
struct EmptyTables {
    zt::TempDir dir;
    std::map<KindBit, std::vector<Value>> blank;

    EmptyTables() {
        for (const Kind& k : kKinds) {
            const std::string folder = dir.file(k.what);
            std::filesystem::create_directory(folder);
            if (k.create == nullptr) {
                AREA* a = zt::createTable(folder + "/t.dbf", fieldsOf(k.bit));
                EXPECT_NE(a, nullptr);
                if (a != nullptr) zt::closeArea(a);
            } else {
                const zt::CommandResult r = zt::runCommand(
                    zt::shellQuote(zt::buildPath("zdbf")) + " create t.dbf " + k.create, folder);
                EXPECT_EQ(r.status, 0) << r.err;
            }
            zt::TempDir scratch;
            copyTable(folder, scratch.path(), "t", "t");
            AREA* a = zt::openTable(scratch.file("t.dbf"));
            EXPECT_NE(a, nullptr) << k.what << ": " << zrtLastErrorText(nullptr);
            if (a == nullptr) continue;
            EXPECT_TRUE(append(a, 1, 1, false));
            blank[k.bit] = contentOf(a, true).at(0).more;
            zt::closeArea(a);
        }
    }
    std::string of(const Kind& k) const { return dir.file(k.what); }
};

// Fills folder `base` with t.dbf, records 1..10 of the kind with the even ones deleted, and
// sorted.dbf, an empty table of the kind; the records as they read back.
Content makeBaseline(const EmptyTables& empty, const Kind& kind, const std::string& base) {
    copyTable(empty.of(kind), base, "t", "t");
    copyTable(empty.of(kind), base, "t", "sorted");
    AREA* a = zt::openTable(base + "/t.dbf");
    EXPECT_NE(a, nullptr) << zrtLastErrorText(nullptr);
    if (a == nullptr) return {};
    const bool memo = kind.bit != kPlain;
    std::vector<std::vector<Value>> more(10);
    for (uint32_t i = 1; i <= 10; ++i) {
        EXPECT_TRUE(append(a, i, i, memo));
        EXPECT_EQ(putMore(a, kind.bit, i, &more[i - 1]), 0) << zrtLastErrorText(nullptr);
    }
    for (uint32_t i = 2; i <= 10; i += 2) {
        zt::call<DBFM_ULONG>(a, SLOT_GOTO, i);
        zt::call<DBFM_AREA>(a, SLOT_DELETE);
    }
    Content before = contentOf(a, memo);
    zt::closeArea(a);
    for (uint32_t i = 1; i <= before.size(); ++i) EXPECT_EQ(before[i - 1].more, more[i - 1]);
    return before;
}

// The tables of the other layouts are read and written here as the C++ API and zdbf have
// them.
class OtherLayouts {
  public:
    OtherLayouts() : was_(zrtSettingSet(ZRT_SET_OTHERLAYOUTS, 1)) {}
    ~OtherLayouts() { zrtSettingSet(ZRT_SET_OTHERLAYOUTS, was_); }

  private:
    uint32_t was_;
};

// The sweep's folders on a memory file system where there is one: its thousands of runs
// commit files at every close, and the faults are injected, not the disk's.
class FoldersInMemory {
  public:
    FoldersInMemory() {
        const char* was = std::getenv("TMPDIR");
        if (was != nullptr) was_ = was;
        struct stat st;
        if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
            ::setenv("TMPDIR", "/dev/shm", 1);
    }
    ~FoldersInMemory() {
        if (was_) {
            ::setenv("TMPDIR", was_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

  private:
    std::optional<std::string> was_;
};

TEST(FailingIo, EveryFailureIsReportedAndLosesNothing) {
    const FoldersInMemory inMemory;
    const OtherLayouts layouts;
    const EmptyTables empty;
    for (const IoCase& c : ioCases()) {
        for (const Kind& kind : kKinds) {
            if ((c.kinds & kind.bit) == 0) continue;
            const bool memo = kind.bit != kPlain;
            for (Fault fault : {Fault{"write", ENOSPC}, Fault{"read", EIO}, Fault{"commit", EIO},
                                Fault{"size", EIO}, Fault{"stat", EIO}, Fault{"open", EMFILE}}) {
                const std::string what =
                    std::string(c.what) + " (" + kind.what + "), failing " + fault.op;
                SCOPED_TRACE(what);
                zt::TempDir base;
                const Content before =
                    c.baseline ? makeBaseline(empty, kind, base.path()) : Content{};
                bool pastTheLast = false;
                uint32_t n = 1;
                for (; n <= 400 && !pastTheLast; ++n) {
                    SCOPED_TRACE("fault at call " + std::to_string(n));
                    zt::TempDir dir;
                    copyTable(base.path(), dir.path(), "t", "t");
                    copyTable(base.path(), dir.path(), "sorted", "sorted");
                    zrtClearError(nullptr);
                    zrtFaultInject(fault.op, n, fault.error);
                    int32_t r = c.action(dir.path());
                    // The sweep ends at the first run that made fewer calls than n: a success
                    // after a fault (one a retry made good) goes on to the next call.
                    pastTheLast = zrtFaultPending(fault.op) != 0;
                    zrtFaultInject(fault.op, 0, 0);
                    const bool reported = zrtLastError(nullptr)->uiSubCode != 0 ||
                                          zrtLastError(nullptr)->uiOsCode != 0;
                    if (r == 0 && !reported) {
                        // A call that answered success did all its work: nothing was lost to
                        // a failure it did not report.
                        if (!exists(dir.file("t.dbf"))) {
                            ADD_FAILURE() << "no table after a successful call";
                            continue;
                        }
                        AREA* a = zt::openTable(dir.file("t.dbf"));
                        ASSERT_NE(a, nullptr) << zrtLastErrorText(nullptr);
                        Content after = contentOf(a, memo);
                        zt::closeArea(a);
                        EXPECT_EQ(after, c.success(before, empty.blank.at(kind.bit)));
                        // The count in the header was written too (open lowers a count the
                        // file does not hold, which would hide a lost header write).
                        EXPECT_EQ(le32(zt::readFile(dir.file("t.dbf")), 4), after.size());
                        continue;
                    }
                    EXPECT_FALSE(pastTheLast) << "the call failed with no fault";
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
                    Content after = contentOf(a, memo);
                    zt::closeArea(a);
                    EXPECT_TRUE(c.acceptable(before, after))
                        << after.size() << " records after the failure";
                }
                EXPECT_TRUE(pastTheLast) << "the calls never ended";
                std::printf("%s: %u calls\n", what.c_str(), n - 2);
            }
        }
    }
}

// A disk that stays full: every write past the end of the largest of the table's files fails,
// not only the first.
class FullDisk {
  public:
    explicit FullDisk(const std::string& dir) {
        uintmax_t largest = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            largest = std::max(largest, entry.file_size());
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = rlim_t(largest);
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

// Appends and a longer text on a full disk: the failure reaches the caller through append,
// put-value, flush or close, and the table keeps its records and texts with a header that
// matches the file.
TEST(FailingIo, FullDiskIsReportedAndLosesNothing) {
    const OtherLayouts layouts;
    const EmptyTables empty;
    for (const Kind& kind : kKinds) {
        const bool memo = kind.bit != kPlain;
        for (bool flushFirst : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (flushFirst ? ", flush, then close" : ", close"));
            zt::TempDir dir;
            const Content before = makeBaseline(empty, kind, dir.path());
            AREA* a = zt::openTable(dir.file("t.dbf"));
            ASSERT_NE(a, nullptr);
            int32_t failures = 0;
            zrtClearError(nullptr);
            {
                FullDisk full(dir.path());
                failures += append(a, 11, 13, memo) ? 0 : 1;
                if (memo) failures += change(a, 3, {{kNotes, kLonger}}) != 0;
                if (flushFirst) failures += zt::call<DBFM_AREA>(a, SLOT_FLUSH) != 0;
                failures += closeReporting(a) != 0;
            }
            EXPECT_GT(failures, 0) << "writes that never reached the disk were answered success";
            EXPECT_NE(zrtLastError(nullptr)->uiOsCode, 0u);
            AREA* b = zt::openTable(dir.file("t.dbf"));
            ASSERT_NE(b, nullptr) << zrtLastErrorText(nullptr);
            Rec changed = before[2];
            changed.note = kLonger;
            EXPECT_TRUE(prefixIntact(before, contentOf(b, memo), 3, &changed));
            zt::closeArea(b);
        }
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
