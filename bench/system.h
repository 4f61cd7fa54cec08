// One system under test: the same workloads, each through that system's own interface.
#ifndef ZEPHDBF_BENCH_SYSTEM_H
#define ZEPHDBF_BENCH_SYSTEM_H

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// Called for each record read back, in the table's order: trimmed text, cents, YYYYMMDD.
using RecordVisitor = std::function<void(std::string_view name, std::string_view city,
                                         int64_t cents, int64_t yyyymmdd, bool active)>;

class System {
  public:
    virtual ~System() = default;

    // Workload 1: create table "t" in dir with records 0..n-1, then close.
    virtual void create(const std::string& dir, uint32_t n) = 0;
    // Workload 2 (and the check of every other workload): visit each live record of a
    // table ("t", or "s" for the sorted copy) in order.
    virtual void scan(const std::string& dir, const std::string& table,
                      const RecordVisitor& visit) = 0;
    // Workload 3: the hash of NAME read at `lookups` random record numbers.
    virtual uint64_t randomNames(const std::string& dir, uint32_t lookups) = 0;
    // Workload 4: AMOUNT of record i becomes updatedCents(i).
    virtual void update(const std::string& dir) = 0;
    // Preparation of workload 5 (not timed): every record with an odd index is deleted.
    virtual void markEveryOther(const std::string& dir) = 0;
    virtual void pack(const std::string& dir) = 0;
    // Workload 6: "t" sorted by CITY then NAME into a new table "s".
    virtual void sort(const std::string& dir) = 0;
    // Workload 7: a table "m" with a memo field NOTES, n records, written, closed, then
    // every memo read back; the hash of the memo texts read.
    virtual bool hasMemo() const { return true; }
    virtual uint64_t memo(const std::string& dir, uint32_t n) = 0;
    // Workload 8: an empty table (not timed), then this process's share of the appends.
    virtual bool hasShared() const { return true; }
    virtual void sharedCreate(const std::string& dir) = 0;
    virtual void sharedAppend(const std::string& dir, uint32_t first, uint32_t count) = 0;
};

// writeThrough: each record goes to the file when it is written back, not at close.
std::unique_ptr<System> makeZephdbf(bool writeThrough);
std::unique_ptr<System> makeSqlite();
std::unique_ptr<System> makeShapelib();
std::unique_ptr<System> makeLimit();

inline void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

}  // namespace bench

#endif
