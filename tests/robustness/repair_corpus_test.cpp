// zdbf check --repair over many damaged variants of small tables: the repair changes only what
// it may (the record count, the end-of-file byte, the memo file's next free block), cuts no
// record that was there, and settles: a second repair right after the first changes nothing.
// The test runs a deterministic sample; ZEPHDBF_REPAIR_VARIANTS=all runs every variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "robust_tables.h"
#include "support/run_command.h"

namespace rt {
namespace {

using Bytes = std::vector<uint8_t>;

struct Files {
    Bytes table, memo;
    bool hasMemo = false;
    bool operator==(const Files&) const = default;
};

struct Variant {
    std::string what;
    Files files;
};

// Sound tables to damage: plain and with memo texts, one with a deleted record.
std::vector<Files> baseTables(const zt::TempDir& dir) {
    std::vector<Files> bases;
    for (bool memo : {false, true}) {
        const std::string path = dir.file(memo ? "base_m.dbf" : "base.dbf");
        EXPECT_TRUE(makeTable(path, 3, memo));
        bases.push_back(
            {zt::readFile(path), memo ? zt::readFile(dir.file("base_m.dbt")) : Bytes{}, memo});
    }
    Files deleted = bases[1];
    deleted.table[le16(deleted.table, 8) + le16(deleted.table, 10)] = '*';
    bases.push_back(deleted);
    // Header lengths other software writes: the terminator alone, or room after it.
    const size_t header = le16(bases[0].table, 8);
    for (size_t room : {size_t(0), size_t(263)}) {
        Files other = bases[0];
        other.table.erase(other.table.begin() + long(header) - 1);
        other.table.insert(other.table.begin() + long(header) - 1, room, 0);
        put16(other.table, 8, uint32_t(header - 1 + room));
        bases.push_back(other);
    }
    return bases;
}

void addByteDamage(const Files& base, const std::string& name, std::vector<Variant>& out) {
    const size_t header = le16(base.table, 8);
    // Every byte of the header and the descriptors, and of the records.
    for (size_t at = 0; at < base.table.size(); ++at) {
        const uint8_t b = base.table[at];
        const uint8_t values[] = {
            0x00, 0xFF, uint8_t(b ^ 0x01), uint8_t(b ^ 0x80), uint8_t(b + 1), ' ', 0x1A, '*'};
        for (uint8_t v : values) {
            if (v == b || (at >= header && v != 0x00 && v != 0x1A && v != '*')) continue;
            Files f = base;
            f.table[at] = v;
            out.push_back({name + ": byte " + std::to_string(at) + " = " + std::to_string(v), f});
        }
    }
    // The memo file's header block.
    for (size_t at = 0; at < std::min<size_t>(base.memo.size(), 8); ++at) {
        for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(base.memo[at] + 1)}) {
            Files f = base;
            f.memo[at] = v;
            out.push_back({name + ": memo byte " + std::to_string(at), f});
        }
    }
}

void addLengthDamage(const Files& base, const std::string& name, std::vector<Variant>& out) {
    const size_t record = le16(base.table, 10);
    for (size_t n = 0; n < base.table.size(); ++n) {
        Files f = base;
        f.table.resize(n);
        out.push_back({name + ": cut to " + std::to_string(n), f});
    }
    const std::vector<std::pair<std::string, Bytes>> tails = {
        {"zeros", Bytes(2 * record + 3, 0)},
        {"spaces", Bytes(record, ' ')},
        {"junk", Bytes(record + 5, 'j')},
        {"a record", Bytes(base.table.end() - 1 - record, base.table.end() - 1)},
    };
    for (const auto& [what, tail] : tails) {
        for (bool keepEnd : {true, false}) {
            for (size_t n : {size_t(1), record - 1, record, tail.size()}) {
                Files f = base;
                if (!keepEnd) f.table.pop_back();
                f.table.insert(f.table.end(), tail.begin(),
                               tail.begin() + std::min(n, tail.size()));
                out.push_back({name + ": " + std::to_string(n) + " bytes of " + what +
                                   (keepEnd ? " after" : " instead of") + " the end",
                               f});
            }
        }
    }
    for (size_t n : {size_t(0), size_t(1), size_t(511), size_t(513), base.memo.size() - 1}) {
        if (!base.hasMemo || n >= base.memo.size()) continue;
        Files f = base;
        f.memo.resize(n);
        out.push_back({name + ": memo cut to " + std::to_string(n), f});
    }
    // Counts that disagree with the file, with and without the end of the file cut.
    for (uint32_t count : {0u, 1u, 2u, 4u, 7u, 0xFFFFFFFFu}) {
        for (size_t cut : {size_t(0), size_t(1), record / 2}) {
            Files f = base;
            put32(f.table, 4, count);
            f.table.resize(f.table.size() - cut);
            out.push_back(
                {name + ": count " + std::to_string(count) + ", cut " + std::to_string(cut), f});
        }
    }
}

// Several bytes damaged at random places at once, and the end cut or grown.
void addRandomDamage(const Files& base, const std::string& name, std::mt19937& random,
                     std::vector<Variant>& out) {
    for (int n = 0; n < 400; ++n) {
        Files f = base;
        const int bytes = 1 + int(random() % 4);
        for (int i = 0; i < bytes; ++i) f.table[random() % f.table.size()] = uint8_t(random());
        if (random() % 3 == 0) f.table.resize(f.table.size() - random() % 20);
        if (random() % 3 == 0)
            f.table.resize(f.table.size() + random() % 40, uint8_t(random() % 2 ? 0 : ' '));
        if (f.hasMemo && random() % 4 == 0) f.memo[random() % 8] = uint8_t(random());
        out.push_back({name + ": random damage " + std::to_string(n), f});
    }
}

std::vector<Variant> variants(const zt::TempDir& dir) {
    std::vector<Variant> out;
    const std::vector<Files> bases = baseTables(dir);
    for (size_t i = 0; i < bases.size(); ++i) {
        const std::string name = "table " + std::to_string(i);
        addByteDamage(bases[i], name, out);
        addLengthDamage(bases[i], name, out);
    }
    std::mt19937 random(20261224);
    for (size_t i = 0; i < bases.size(); ++i)
        addRandomDamage(bases[i], "table " + std::to_string(i), random, out);
    return out;
}

Files readFiles(const std::string& table, const std::string& memo, bool hasMemo) {
    return {zt::readFile(table), hasMemo ? zt::readFile(memo) : Bytes{}, hasMemo};
}

zt::CommandResult repair(const std::string& table) {
    return zt::runCommand(zt::shellQuote(zt::buildPath("zdbf")) + " check --repair " +
                          zt::shellQuote(table));
}

// What the repair from `before` to `after` changed that it may not; empty when nothing.
std::string forbiddenChanges(const Files& before, const Files& after) {
    const Bytes &b = before.table, &a = after.table;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const bool count = i >= 4 && i < 8;
        const bool endMark = i + 1 == a.size() && a[i] == 0x1A;
        if (a[i] != b[i] && !count && !endMark) return "byte " + std::to_string(i) + " changed";
    }
    if (a.size() > b.size() + 1) return "the table grew";
    if (a.size() < b.size()) {
        // Cut: less than a record or zeros; after an end-of-file byte, only less than a record
        // (bytes that can hold none).
        const size_t record = b.size() >= 12 ? le16(b, 10) : 0;
        if (a.empty()) return "the table was cut to nothing";
        const Bytes cut(b.begin() + long(a.size()) - 1, b.end());
        const bool zeros = std::all_of(cut.begin(), cut.end(), [](uint8_t x) { return x == 0; });
        if (cut[0] == 0x1A && cut.size() - 1 >= record)
            return "a record's worth after an end-of-file byte was cut";
        if (cut[0] != 0x1A && cut.size() >= record && !zeros) return "a record's bytes were cut";
    }
    // A count lowered only past records that were never written (zeros) or are not there.
    if (a.size() >= 12 && b.size() >= 12 && le32(a, 4) < le32(b, 4)) {
        const size_t header = le16(b, 8), record = le16(b, 10);
        for (uint64_t r = le32(a, 4) + 1; r <= le32(b, 4); ++r) {
            const uint64_t from = header + (r - 1) * record;
            if (record == 0 || from + record > b.size()) break;
            if (!std::all_of(b.begin() + long(from), b.begin() + long(from + record),
                             [](uint8_t x) { return x == 0; }))
                return "the count dropped record " + std::to_string(r);
        }
    }
    // The memo file: only its next free block, never to a block inside the file, and back
    // only to the block right after the file's end.
    const Bytes &bm = before.memo, &am = after.memo;
    if (am.size() != bm.size()) return "the memo file's size changed";
    if (am.size() >= 4 && !std::equal(am.begin() + 4, am.end(), bm.begin() + 4))
        return "the memo file changed beyond its next free block";
    if (am.size() >= 4 && le32(am, 0) != le32(bm, 0)) {
        const uint64_t end = (am.size() + 511) / 512;
        if (le32(am, 0) < end || (le32(am, 0) < le32(bm, 0) && le32(am, 0) != end))
            return "the memo file's next free block went to " + std::to_string(le32(am, 0));
    }
    return {};
}

struct Tally {
    size_t ran = 0, changed = 0, damaged = 0, unsettled = 0;
};

// Repairs each variant twice in a folder of its own.
void repairEach(const std::vector<const Variant*>& variants, Tally& tally) {
    zt::TempDir dir;
    const std::string table = dir.file("t.dbf"), memo = dir.file("t.dbt");
    for (const Variant* v : variants) {
        zt::writeFile(table, v->files.table);
        std::remove(memo.c_str());
        if (v->files.hasMemo) zt::writeFile(memo, v->files.memo);
        const zt::CommandResult first = repair(table);
        EXPECT_TRUE(first.status == 0 || first.status == 1) << v->what << "\n" << first.err;
        const Files once = readFiles(table, memo, v->files.hasMemo);
        const std::string forbidden = forbiddenChanges(v->files, once);
        EXPECT_EQ(forbidden, "") << v->what << "\n" << first.out;
        const zt::CommandResult second = repair(table);
        const Files twice = readFiles(table, memo, v->files.hasMemo);
        EXPECT_TRUE(twice == once) << v->what << ": the second repair changed the files\n"
                                   << first.out << second.out;
        EXPECT_EQ(second.status, first.status) << v->what << "\n" << first.out << second.out;
        ++tally.ran;
        tally.changed += once != v->files;
        tally.damaged += !forbidden.empty();
        tally.unsettled += twice != once;
    }
}

TEST(RepairCorpus, ChangesOnlyWhatItMendsAndSettles) {
    zt::TempDir dir;
    const std::vector<Variant> all = variants(dir);
    const char* wanted = std::getenv("ZEPHDBF_REPAIR_VARIANTS");
    const bool every = wanted != nullptr && std::string(wanted) == "all";
    const size_t step = every ? 1 : std::max<size_t>(1, all.size() / 300);
    constexpr size_t kWorkers = 4;
    std::vector<std::vector<const Variant*>> shares(kWorkers);
    for (size_t i = 0, n = 0; i < all.size(); i += step, ++n)
        shares[n % kWorkers].push_back(&all[i]);
    std::vector<Tally> tallies(kWorkers);
    std::vector<std::thread> workers;
    for (size_t w = 0; w < kWorkers; ++w)
        workers.emplace_back(repairEach, std::cref(shares[w]), std::ref(tallies[w]));
    for (std::thread& t : workers) t.join();
    Tally sum;
    for (const Tally& t : tallies) {
        sum.ran += t.ran, sum.changed += t.changed;
        sum.damaged += t.damaged, sum.unsettled += t.unsettled;
    }
    std::printf("%zu of %zu variants repaired: %zu changed, %zu damaged, %zu unsettled\n", sum.ran,
                all.size(), sum.changed, sum.damaged, sum.unsettled);
}

}  // namespace
}  // namespace rt
