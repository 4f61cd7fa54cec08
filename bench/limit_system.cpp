// The limit of the format: plain C calls over the same fixed-length records, read and
// written in large blocks with pread/pwrite and parsed and formatted by hand.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "bench/generator.h"
#include "bench/system.h"

namespace bench {
namespace {

// Where each field lies in a record; the byte at 0 is the deletion flag.
constexpr size_t kName = 1, kCity = 21, kAmount = 51, kBorn = 63, kActive = 71, kNotes = 72;
// The flag byte and the field widths add up to these: 1 + 20 + 30 + 12 + 8 + 1 = 72, and NOTES
// adds 10 for 82. A changed width must also be changed in the offsets above and in writeHeader's
// field list.
constexpr size_t kRecord = 72, kMemoRecord = 82;
constexpr size_t kChunk = 8192;  // records per block read or written
constexpr size_t kMemoBlock = 512;

// Owns one descriptor, which the destructor closes, so pass it by reference. Reads and writes name
// their own position, so no call depends on where an earlier one stopped. Failures throw.
class File {
  public:
    File(const std::string& path, int flags) : path_(path) {
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd_ < 0) fail("open");
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    void readAt(uint64_t pos, void* data, size_t n) {
        auto* p = static_cast<char*>(data);
        while (n > 0) {
            ssize_t got = ::pread(fd_, p, n, off_t(pos));
            // pread may deliver less than asked, hence the loop. A result of 0 is the end of the
            // file and counts as a failure, because the caller needs exactly n bytes.
            if (got <= 0) fail("read");
            p += got, pos += uint64_t(got), n -= size_t(got);
        }
    }
    // Reads what there is, up to n bytes.
    size_t readSome(uint64_t pos, void* data, size_t n) {
        // A short count goes back to the caller instead of throwing: readMemo reads in fixed steps
        // that can run past the end of the memo file.
        ssize_t got = ::pread(fd_, data, n, off_t(pos));
        if (got < 0) fail("read");
        return size_t(got);
    }
    void writeAt(uint64_t pos, const void* data, size_t n) {
        const auto* p = static_cast<const char*>(data);
        while (n > 0) {
            ssize_t put = ::pwrite(fd_, p, n, off_t(pos));
            if (put <= 0) fail("write");
            p += put, pos += uint64_t(put), n -= size_t(put);
        }
    }
    void truncate(uint64_t size) {
        if (::ftruncate(fd_, off_t(size)) != 0) fail("truncate");
    }
    int fd() const { return fd_; }
    // The reason comes from errno, so call this directly after the failed system call.
    [[noreturn]] void fail(const char* what) {
        throw std::runtime_error(std::string("limit: cannot ") + what + " " + path_ + ": " +
                                 std::strerror(errno));
    }

  private:
    std::string path_;
    int fd_ = -1;
};

// Built byte by byte, so the result depends neither on the host's byte order nor on alignment:
// 0x10 0x27 0 0 gives 10,000.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void putLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

// Record r (0-based) starts at headerLength + r * recordLength.
struct Header {
    uint32_t records = 0, headerLength = 0, recordLength = 0;
};

Header readHeader(File& f) {
    unsigned char h[32];
    f.readAt(0, h, sizeof h);
    return {le32(h + 4), uint32_t(h[8] | h[9] << 8), uint32_t(h[10] | h[11] << 8)};
}

// Rewrites just the four count bytes at offset 4 and leaves the rest of the header alone.
void writeCount(File& f, uint32_t records) {
    unsigned char n[4];
    putLe32(n, records);
    f.writeAt(4, n, 4);
}

// Header and field descriptors of the five-field table (and NOTES with the memo).
Header writeHeader(File& f, uint32_t records, bool withMemo) {
    struct Field {
        const char* name;
        char type;
        unsigned char length, decimals;
    };
    static const Field fields[] = {{"NAME", 'C', 20, 0},   {"CITY", 'C', 30, 0},
                                   {"AMOUNT", 'N', 12, 2}, {"BORN", 'D', 8, 0},
                                   {"ACTIVE", 'L', 1, 0},  {"NOTES", 'M', 10, 0}};
    size_t count = withMemo ? 6 : 5;
    // One 32-byte header, 32 bytes per field and the terminator: 193 bytes for five fields, 225
    // with NOTES.
    Header h{records, uint32_t(32 + 32 * count + 1), uint32_t(withMemo ? kMemoRecord : kRecord)};
    // The zero fill also pads the field names, which are copied below without their terminators.
    std::vector<unsigned char> b(h.headerLength, 0);
    b[0] = withMemo ? 0x83 : 0x03;
    b[1] = 125, b[2] = 1, b[3] = 1;
    putLe32(&b[4], records);
    b[8] = (unsigned char)h.headerLength, b[9] = (unsigned char)(h.headerLength >> 8);
    // Both record lengths, 72 and 82, fit in the low byte, so the high byte can be a constant 0.
    b[10] = (unsigned char)h.recordLength, b[11] = 0;
    b[29] = 0x03;
    // Field offsets start after the deletion flag. Adding the lengths gives 1, 21, 51, 63, 71 and
    // 72, which must agree with kName to kNotes.
    uint32_t offset = 1;
    for (size_t i = 0; i < count; ++i) {
        unsigned char* d = &b[32 + 32 * i];
        std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
        d[11] = (unsigned char)fields[i].type;
        putLe32(d + 12, offset);
        d[16] = fields[i].length, d[17] = fields[i].decimals;
        offset += fields[i].length;
    }
    b[h.headerLength - 1] = 0x0D;
    f.writeAt(0, b.data(), b.size());
    return h;
}

// Right-aligned decimal text with two decimals, as N 12 2 holds it.
void formatCents(char* field, int64_t cents) {
    // The field is blanked first, then filled from its right end: -12345 is written as 5, 4,
    // point, 3, 2, 1, minus and reads "-123.45" after five spaces. The width is not checked, so
    // the text must fit in 12 bytes; the generator's largest amount, 1,499,999,999 cents, takes
    // 11.
    std::memset(field, ' ', 12);
    bool negative = cents < 0;
    uint64_t v = negative ? uint64_t(-cents) : uint64_t(cents);
    char* p = field + 12;
    *--p = char('0' + v % 10), v /= 10;
    *--p = char('0' + v % 10), v /= 10;
    *--p = '.';
    // Runs at least once, so that 5 cents becomes "0.05" and not ".05".
    do *--p = char('0' + v % 10), v /= 10;
    while (v != 0);
    if (negative) *--p = '-';
}

// Collects the digits as one integer and counts those after the point, so no floating point is
// involved. A blank field gives 0. Expects at most two decimals.
int64_t parseCents(const char* p, size_t n) {
    size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    bool negative = i < n && p[i] == '-';
    if (negative) ++i;
    int64_t v = 0;
    // -1 means that no point has been seen yet, so the digits before it are not counted as
    // decimals.
    int decimals = -1;
    for (; i < n; ++i) {
        if (p[i] == '.') {
            decimals = 0;
        } else if (p[i] >= '0' && p[i] <= '9') {
            v = v * 10 + (p[i] - '0');
            if (decimals >= 0) ++decimals;
        }
    }
    // Scales up to cents when decimals are missing: "7.5" has collected 75 and becomes 750, "7"
    // becomes 700.
    for (int d = decimals < 0 ? 0 : decimals; d < 2; ++d) v *= 10;
    return negative ? -v : v;
}

// Bytes other than digits are skipped, so numbers padded with spaces or zeros read alike and a
// blank field gives 0.
int64_t parseDigits(const char* p, size_t n) {
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i] - '0');
    }
    return v;
}

// Fills exactly n bytes with leading zeros: 1 in ten bytes is 0000000001. Higher digits that do
// not fit are dropped.
void putDigits(char* p, size_t n, uint64_t v) {
    for (size_t i = n; i-- > 0; v /= 10) p[i] = char('0' + v % 10);
}

// The space fill also sets the deletion flag to "live" and leaves NOTES blank for the caller to
// fill. Lengths are not checked: a name is at most 9 letters plus the index, which for a 32-bit
// index makes 19 of the 20 bytes.
void formatRecord(char* rec, const Record& r, size_t length) {
    std::memset(rec, ' ', length);
    std::memcpy(rec + kName, r.name.data(), r.name.size());
    std::memcpy(rec + kCity, r.city.data(), r.city.size());
    formatCents(rec + kAmount, r.cents);
    putDigits(rec + kBorn, 8, uint64_t(r.year * 10000 + r.month * 100 + r.day));
    rec[kActive] = r.active ? 'T' : 'F';
}

// The two texts are views into the caller's block, which eachBlock refills, so a visitor that
// wants to keep them must copy them.
void visitRecord(const char* rec, const RecordVisitor& visit) {
    visit(trimRight({rec + kName, 20}), trimRight({rec + kCity, 30}), parseCents(rec + kAmount, 12),
          parseDigits(rec + kBorn, 8),
          rec[kActive] == 'T' || rec[kActive] == 't' || rec[kActive] == 'Y' || rec[kActive] == 'y');
}

// Walks the records in blocks; `change` may alter a block, which is then written back.
template <class F>
void eachBlock(File& f, const Header& h, bool writeBack, F&& change) {
    // One buffer serves all blocks, so the pointer given to `change` is good only during that
    // call.
    std::vector<char> block(kChunk * h.recordLength);
    for (uint32_t first = 0; first < h.records; first += kChunk) {
        // The last block may be shorter: 10,000 records make blocks of 8,192 and 1,808. An empty
        // table never enters the loop.
        size_t n = std::min<size_t>(kChunk, h.records - first);
        // Widened before multiplying, since the byte position can exceed 32 bits while the record
        // number does not.
        uint64_t pos = h.headerLength + uint64_t(first) * h.recordLength;
        f.readAt(pos, block.data(), n * h.recordLength);
        change(first, n, block.data());
        // The whole block goes back, changed or not, so the file must be open for writing.
        if (writeBack) f.writeAt(pos, block.data(), n * h.recordLength);
    }
}

// Holds the complete table in memory, with record r at r * recordLength.
std::vector<char> readAll(File& f, const Header& h) {
    std::vector<char> all(size_t(h.records) * h.recordLength);
    eachBlock(f, h, false, [&](uint32_t first, size_t n, const char* b) {
        std::memcpy(&all[size_t(first) * h.recordLength], b, n * h.recordLength);
    });
    return all;
}

// Writes records made by `make(i, rec)` after the header, in blocks, then the end byte.
template <class F>
void writeRecords(File& f, const Header& h, F&& make) {
    // The buffer is not cleared between blocks, so `make` must fill the whole record. It is called
    // in index order, which writeMemoTable relies on when it hands out block numbers.
    std::vector<char> block(kChunk * h.recordLength);
    for (uint32_t first = 0; first < h.records; first += kChunk) {
        size_t n = std::min<size_t>(kChunk, h.records - first);
        for (size_t k = 0; k < n; ++k) make(first + k, &block[k * h.recordLength]);
        f.writeAt(h.headerLength + uint64_t(first) * h.recordLength, block.data(),
                  n * h.recordLength);
    }
    char eof = 0x1A;
    f.writeAt(h.headerLength + uint64_t(h.records) * h.recordLength, &eof, 1);
}

// Keeps no state between calls: each operation opens its files anew and takes the layout from the
// header. create must come before the operations that read or change t.dbf; sort puts its result
// in s.dbf, and memo uses a separate pair of files.
class Limit final : public System {
  public:
    void create(const std::string& dir, uint32_t n) override {
        File f(dir + "/t.dbf", O_RDWR | O_CREAT | O_TRUNC);
        Header h = writeHeader(f, n, false);
        writeRecords(f, h, [](size_t i, char* rec) { formatRecord(rec, record(i), kRecord); });
    }

    void scan(const std::string& dir, const std::string& table,
              const RecordVisitor& visit) override {
        File f(dir + "/" + table + ".dbf", O_RDONLY);
        Header h = readHeader(f);
        eachBlock(f, h, false, [&](uint32_t, size_t n, const char* b) {
            for (size_t k = 0; k < n; ++k) {
                const char* rec = b + k * h.recordLength;
                if (rec[0] != '*') visitRecord(rec, visit);
            }
        });
    }

    uint64_t randomNames(const std::string& dir, uint32_t lookups) override {
        File f(dir + "/t.dbf", O_RDONLY);
        Header h = readHeader(f);
        std::vector<char> all = readAll(f, h);
        Hash hash;
        for (uint32_t k = 0; k < lookups; ++k) {
            // randomRecno counts from 1, the array from 0. The table must hold at least one
            // record, because the count is used as a divisor.
            size_t r = randomRecno(k, h.records) - 1;
            hash.text(trimRight({&all[r * h.recordLength + kName], 20}));
        }
        return hash.value();
    }

    void update(const std::string& dir) override {
        File f(dir + "/t.dbf", O_RDWR);
        Header h = readHeader(f);
        eachBlock(f, h, true, [&](uint32_t first, size_t n, char* b) {
            for (size_t k = 0; k < n; ++k) {
                // The position in the file serves as the record's index, which holds only while no
                // pack has moved records.
                formatCents(b + k * h.recordLength + kAmount, updatedCents(first + k));
            }
        });
    }

    void markEveryOther(const std::string& dir) override {
        File f(dir + "/t.dbf", O_RDWR);
        Header h = readHeader(f);
        eachBlock(f, h, true, [&](uint32_t first, size_t n, char* b) {
            for (size_t k = 0; k < n; ++k) {
                // Marks the odd 0-based positions: of five records, 1 and 3 are marked and three
                // stay live.
                if ((first + k) % 2 == 1) b[k * h.recordLength] = '*';
            }
        });
    }

    // Live records move down in place; the file ends after the last of them.
    void pack(const std::string& dir) override {
        File f(dir + "/t.dbf", O_RDWR);
        Header h = readHeader(f);
        std::vector<char> out(kChunk * h.recordLength);
        uint64_t writePos = h.headerLength;
        uint32_t kept = 0;
        // Writing into the file being read works because each block is read before its survivors
        // are written, and these never outnumber the records read, so writePos cannot overtake the
        // unread part. With 10,000 records and every other one marked, the blocks keep 4,096 and
        // 904.
        eachBlock(f, h, false, [&](uint32_t, size_t n, const char* b) {
            size_t m = 0;
            for (size_t k = 0; k < n; ++k) {
                const char* rec = b + k * h.recordLength;
                if (rec[0] == '*') continue;
                std::memcpy(&out[m++ * h.recordLength], rec, h.recordLength);
            }
            f.writeAt(writePos, out.data(), m * h.recordLength);
            writePos += m * h.recordLength;
            kept += uint32_t(m);
        });
        char eof = 0x1A;
        f.writeAt(writePos, &eof, 1);
        // Cuts off the old tail, which would otherwise remain after the new end byte.
        f.truncate(writePos + 1);
        writeCount(f, kept);
    }

    void sort(const std::string& dir) override {
        File in(dir + "/t.dbf", O_RDONLY);
        Header h = readHeader(in);
        std::vector<char> all = readAll(in, h);
        // Record numbers are sorted instead of the records, so a move costs 4 bytes; the records
        // are copied once, at the end.
        std::vector<uint32_t> order(h.records);
        std::iota(order.begin(), order.end(), 0u);
        const size_t len = h.recordLength;
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const char* ra = &all[a * len];
            const char* rb = &all[b * len];
            // Comparing the padded fields as raw bytes works because a space sorts below letters
            // and digits, so "KA" comes before "KARO". Digits in names compare as text: 10 before
            // 9.
            int c = std::memcmp(ra + kCity, rb + kCity, 30);
            return c != 0 ? c < 0 : std::memcmp(ra + kName, rb + kName, 20) < 0;
        });
        File out(dir + "/s.dbf", O_RDWR | O_CREAT | O_TRUNC);
        // The new header has the five-field layout, so the input records must be kRecord bytes
        // long. Marked records are copied with their flag.
        Header o = writeHeader(out, h.records, false);
        writeRecords(out, o,
                     [&](size_t i, char* rec) { std::memcpy(rec, &all[order[i] * len], len); });
    }

    uint64_t memo(const std::string& dir, uint32_t n) override {
        writeMemoTable(dir, n);
        File f(dir + "/m.dbf", O_RDONLY);
        File m(dir + "/m.dbt", O_RDONLY);
        Header h = readHeader(f);
        Hash hash;
        std::vector<char> text;
        eachBlock(f, h, false, [&](uint32_t, size_t count, const char* b) {
            for (size_t k = 0; k < count; ++k) {
                uint64_t block = uint64_t(parseDigits(b + k * h.recordLength + kNotes, 10));
                // The view points into `text`, which the next readMemo overwrites, so it is hashed
                // at once.
                hash.text(readMemo(m, block, text));
            }
        });
        return hash.value();
    }

    void sharedCreate(const std::string& dir) override {
        File f(dir + "/t.dbf", O_RDWR | O_CREAT | O_TRUNC);
        Header h = writeHeader(f, 0, false);
        char eof = 0x1A;
        f.writeAt(h.headerLength, &eof, 1);
    }

    // Each append holds a write lock on a byte past any record while it reads the count,
    // writes the record and the new count.
    void sharedAppend(const std::string& dir, uint32_t first, uint32_t count) override {
        File f(dir + "/t.dbf", O_RDWR);
        Header h = readHeader(f);
        // The record and its end byte go out in one write, which also covers the previous end
        // byte.
        char rec[kRecord + 1];
        struct flock lock {};
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x7FFFFFFE;
        lock.l_len = 1;
        for (uint32_t i = first; i < first + count; ++i) {
            formatRecord(rec, record(i), kRecord);
            rec[kRecord] = 0x1A;
            lock.l_type = F_WRLCK;
            // This kind of lock belongs to the open file, not to the process, so workers that each
            // open the table exclude one another even within one process. Closing the file
            // releases it, also when a failure throws.
            if (::fcntl(f.fd(), F_OFD_SETLKW, &lock) != 0) f.fail("lock");
            unsigned char n[4];
            // The count must be read again under the lock, since others may have appended; from
            // the earlier header only the length is used.
            f.readAt(4, n, 4);
            uint32_t records = le32(n);
            f.writeAt(h.headerLength + uint64_t(records) * kRecord, rec, sizeof rec);
            writeCount(f, records + 1);
            lock.l_type = F_UNLCK;
            if (::fcntl(f.fd(), F_OFD_SETLK, &lock) != 0) f.fail("unlock");
        }
    }

  private:
    // Memo texts go into the memo file one after another, each from a block boundary and
    // ended by two 0x1A bytes; the table's field holds the first block's number.
    static void writeMemoTable(const std::string& dir, uint32_t n) {
        File f(dir + "/m.dbf", O_RDWR | O_CREAT | O_TRUNC);
        File m(dir + "/m.dbt", O_RDWR | O_CREAT | O_TRUNC);
        Header h = writeHeader(f, n, true);
        std::vector<char> pending;
        // Block 0 is the memo file's header, so texts start at block 1. At the start of each
        // record pendingPos + pending.size() equals next * kMemoBlock.
        uint64_t pendingPos = kMemoBlock;
        uint32_t next = 1;
        writeRecords(f, h, [&](size_t i, char* rec) {
            formatRecord(rec, record(i), kMemoRecord);
            std::string_view text = memoText(i);
            putDigits(rec + kNotes, 10, next);
            size_t used = text.size() + 2;
            // Rounds up with the two end bytes included: a text of 510 bytes fills one block
            // exactly, one of 511 needs two.
            size_t blocks = (used + kMemoBlock - 1) / kMemoBlock;
            size_t at = pending.size();
            pending.resize(at + blocks * kMemoBlock, '\0');
            std::memcpy(&pending[at], text.data(), text.size());
            pending[at + text.size()] = pending[at + text.size() + 1] = 0x1A;
            next += uint32_t(blocks);
            // Flushes at 4 MiB so that memory use does not grow with the table.
            if (pending.size() >= (4u << 20)) {
                m.writeAt(pendingPos, pending.data(), pending.size());
                pendingPos += pending.size();
                pending.clear();
            }
        });
        m.writeAt(pendingPos, pending.data(), pending.size());
        unsigned char header[kMemoBlock] = {};
        // The next free block is known only after the last text, so the memo header is written
        // last.
        putLe32(header, next);
        m.writeAt(0, header, sizeof header);
    }

    static std::string_view readMemo(File& m, uint64_t block, std::vector<char>& text) {
        constexpr size_t kStep = 4096;
        size_t have = 0;
        for (;;) {
            text.resize(have + kStep);
            size_t got = m.readSome(block * kMemoBlock + have, &text[have], kStep);
            // Only the newly read part is searched. The first 0x1A ends the text, as memo texts
            // hold just letters and spaces. A text of 5,000 bytes is found in the second step, at
            // 904.
            auto* end = static_cast<char*>(std::memchr(&text[have], 0x1A, got));
            if (end != nullptr) return {text.data(), size_t(end - text.data())};
            // A short read without an end mark means the file is exhausted, so reading on could
            // not find one.
            require(got == kStep, "limit: a memo text has no end");
            have += got;
        }
    }
};

}  // namespace

// Limit is local to this unit, so callers get it through the System interface.
std::unique_ptr<System> makeLimit() {
    return std::make_unique<Limit>();
}

}  // namespace bench
