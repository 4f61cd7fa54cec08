// shapelib's DBF functions; where it has no pack or sort, plain user code over its tuples.
#include <shapefil.h>

#include <cmath>
#include <filesystem>
#include <numeric>

#include "bench/generator.h"
#include "bench/system.h"

namespace bench {
namespace {

// Owns one open table: the constructor takes over the handle and the destructor closes it, so a
// table is also closed when a failed require throws halfway through a workload.
class Dbf {
  public:
    // A null handle throws here with the path in the message, so the later methods start with an
    // open table and don't test for it.
    Dbf(DBFHandle h, const std::string& path) : h_(h) {
        require(h_ != nullptr, "shapelib: cannot open " + path);
    }
    ~Dbf() { close(); }
    void close() {
        if (h_ != nullptr) DBFClose(h_);
        // Clearing the handle makes a second close, or the destructor after an explicit close, do
        // nothing.
        h_ = nullptr;
    }
    // Lets a Dbf be passed straight to shapelib's functions. The Dbf still owns the handle, so
    // callers must not close what they get here.
    operator DBFHandle() const { return h_; }

  private:
    DBFHandle h_;
};

Dbf createTable(const std::string& path) {
    Dbf t(DBFCreate(path.c_str()), path);
    // The order of these calls fixes the field numbers 0 to 4 that writeRecord and the reads below
    // use. A failed call gives -1, hence the tests against 0. The widths of NAME and CITY are
    // repeated in sort and must change together with it.
    require(DBFAddField(t, "NAME", FTString, 20, 0) >= 0 &&
                DBFAddField(t, "CITY", FTString, 30, 0) >= 0 &&
                DBFAddField(t, "AMOUNT", FTDouble, 12, 2) >= 0 &&
                DBFAddNativeFieldType(t, "BORN", 'D', 8, 0) >= 0 &&
                DBFAddNativeFieldType(t, "ACTIVE", 'L', 1, 0) >= 0,
            "shapelib: cannot add the fields");
    return t;
}

void writeRecord(DBFHandle t, int i, const Record& r) {
    // Dates go in as one number: year 2024, month 3, day 7 gives 2024 * 10000 + 3 * 100 + 7 =
    // 20240307, which fills the eight places of BORN. Cents become units, so 12345 is written as
    // 123.45.
    require(DBFWriteStringAttribute(t, i, 0, r.name.c_str()) &&
                DBFWriteStringAttribute(t, i, 1, r.city.c_str()) &&
                DBFWriteDoubleAttribute(t, i, 2, double(r.cents) / 100.0) &&
                DBFWriteIntegerAttribute(t, i, 3, r.year * 10000 + r.month * 100 + r.day) &&
                DBFWriteLogicalAttribute(t, i, 4, r.active ? 'T' : 'F'),
            "shapelib: cannot write a record");
}

// Copies the tuples `order` of `from` into a new table at `path` (shapelib's clone keeps the
// structure).
void copyTuples(DBFHandle from, const std::string& path, const std::vector<int>& order) {
    Dbf to(DBFCloneEmpty(from, path.c_str()), path);
    int out = 0;
    // `out` counts the records written, so the new table has no gaps: an order of {0, 2, 4} lands
    // at 0, 1 and 2. Tuples move as raw bytes, with no field decoded on the way.
    for (int i : order) {
        const char* tuple = DBFReadTuple(from, i);
        require(tuple != nullptr && DBFWriteTuple(to, out++, const_cast<char*>(tuple)),
                "shapelib: cannot copy a record");
    }
}

class Shapelib final : public System {
  public:
    void create(const std::string& dir, uint32_t n) override {
        Dbf t = createTable(dir + "/t.dbf");
        // Writing at index i when i records exist appends one. The table is finished when t goes
        // out of scope, as its destructor closes it.
        for (uint32_t i = 0; i < n; ++i) writeRecord(t, int(i), record(i));
    }

    void scan(const std::string& dir, const std::string& table,
              const RecordVisitor& visit) override {
        std::string path = dir + "/" + table + ".dbf";
        Dbf t(DBFOpen(path.c_str(), "rb"), path);
        int n = DBFGetRecordCount(t);
        std::string name, city;
        for (int i = 0; i < n; ++i) {
            // Marked records stay in the file and in the count until pack, so they have to be
            // skipped here.
            if (DBFIsRecordDeleted(t, i)) continue;
            // Each read returns a buffer of shapelib's own that the next read overwrites.
            name = trimRight(DBFReadStringAttribute(t, i, 0));
            city = trimRight(DBFReadStringAttribute(t, i, 1));
            // Rounding is needed because the product can fall just short: 0.29 * 100.0 is slightly
            // below 29 in binary floating point, and truncation would give 28.
            int64_t cents = std::llround(DBFReadDoubleAttribute(t, i, 2) * 100.0);
            int64_t born = DBFReadIntegerAttribute(t, i, 3);
            bool active = DBFReadLogicalAttribute(t, i, 4)[0] == 'T';
            visit(name, city, cents, born, active);
        }
    }

    uint64_t randomNames(const std::string& dir, uint32_t lookups) override {
        std::string path = dir + "/t.dbf";
        Dbf t(DBFOpen(path.c_str(), "rb"), path);
        uint32_t n = uint32_t(DBFGetRecordCount(t));
        Hash h;
        for (uint32_t k = 0; k < lookups; ++k) {
            // randomRecno numbers records from 1 and shapelib from 0, so record number 1 is read
            // at index 0.
            h.text(trimRight(DBFReadStringAttribute(t, int(randomRecno(k, n)) - 1, 0)));
        }
        return h.value();
    }

    void update(const std::string& dir) override {
        std::string path = dir + "/t.dbf";
        Dbf t(DBFOpen(path.c_str(), "rb+"), path);
        int n = DBFGetRecordCount(t);
        for (int i = 0; i < n; ++i) {
            // Field 2 is AMOUNT. The other fields keep their values, and updatedCents takes the
            // same index from 0 that create gave to record.
            require(DBFWriteDoubleAttribute(t, i, 2, double(updatedCents(uint64_t(i))) / 100.0),
                    "shapelib: cannot write a record");
        }
    }

    void markEveryOther(const std::string& dir) override {
        std::string path = dir + "/t.dbf";
        Dbf t(DBFOpen(path.c_str(), "rb+"), path);
        int n = DBFGetRecordCount(t);
        // Starts at 1 to hit the odd indexes: with n = 5, records 1 and 3 are marked. Only the
        // mark is set; the data stays until pack.
        for (int i = 1; i < n; i += 2) DBFMarkRecordDeleted(t, i, 1);
    }

    // Live records into a new file, which then replaces the old one.
    void pack(const std::string& dir) override {
        std::string path = dir + "/t.dbf", packed = dir + "/t.pack.dbf";
        {
            // This inner scope closes the source before the rename. The copy is already closed by
            // then, since copyTuples owns its target and closes it on return.
            Dbf t(DBFOpen(path.c_str(), "rb"), path);
            std::vector<int> live;
            int n = DBFGetRecordCount(t);
            for (int i = 0; i < n; ++i) {
                if (!DBFIsRecordDeleted(t, i)) live.push_back(i);
            }
            copyTuples(t, packed, live);
        }
        std::filesystem::rename(packed, path);
    }

    // The keys in memory, a stable sort of record numbers, then the tuples in that order.
    void sort(const std::string& dir) override {
        std::string path = dir + "/t.dbf";
        Dbf t(DBFOpen(path.c_str(), "rb"), path);
        int n = DBFGetRecordCount(t);
        constexpr size_t kName = 20, kCity = 30, kKey = kCity + kName;
        // One flat block with 50 bytes per record, so the key of record 3 starts at byte 150.
        // Sorting then reads no more from the file.
        std::vector<char> keys(size_t(n) * kKey);
        for (int i = 0; i < n; ++i) {
            const char* tuple = DBFReadTuple(t, i);
            require(tuple != nullptr, "shapelib: cannot read a record");
            // Byte 0 of a tuple is the deletion flag, NAME is bytes 1 to 20 and CITY bytes 21 to
            // 50. CITY is put first in the key, so a single memcmp orders by city and then by
            // name.
            std::memcpy(&keys[size_t(i) * kKey], tuple + 1 + kName, kCity);
            std::memcpy(&keys[size_t(i) * kKey + kCity], tuple + 1, kName);
        }
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        // Only the record numbers move, not the keys. Records with equal keys keep their order
        // from the source table.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return std::memcmp(&keys[size_t(a) * kKey], &keys[size_t(b) * kKey], kKey) < 0;
        });
        // The order holds every record number, as deleted records are not filtered out above.
        copyTuples(t, dir + "/s.dbf", order);
    }

    bool hasMemo() const override { return false; }
    uint64_t memo(const std::string&, uint32_t) override {
        throw std::runtime_error("shapelib has no memo fields");
    }
    bool hasShared() const override { return false; }
    void sharedCreate(const std::string&) override {
        throw std::runtime_error("shapelib has no shared mode");
    }
    void sharedAppend(const std::string&, uint32_t, uint32_t) override {
        throw std::runtime_error("shapelib has no shared mode");
    }
};

}  // namespace

std::unique_ptr<System> makeShapelib() {
    return std::make_unique<Shapelib>();
}

}  // namespace bench
