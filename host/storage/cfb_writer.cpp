// Writing a compound file. The layout is computed first (how many sectors each part needs,
// then how many FAT and DIFAT sectors describe them all), and the file is then written from
// front to back in one pass.
#include "host/storage/cfb_writer.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "host/platform/platform.h"

namespace zrt::cfb {
namespace {

// Lays a Node tree out as a compound file and writes it front to back. flatten() numbers the
// nodes, layout() gives each part its range of sectors, and buildFat() turns the ranges into
// chains. The parts then go through Output in the order layout() assumed: header, FAT, DIFAT,
// directory, mini FAT, mini stream, large streams. Output only appends, so a part written out of
// order or in another size would shift everything behind it away from the recorded sector numbers.
// The tree must therefore stay unchanged during a run.
constexpr uint64_t kCopyPiece = 1 << 20;

// Its index in entries_ is its number in the directory, and left, right and child hold such
// indexes. The node is borrowed from the tree.
struct Entry {
    Node* node;
    uint32_t left = kNoStream;
    uint32_t right = kNoStream;
    uint32_t child = kNoStream;
    uint32_t start = kEndOfChain;  // mini sector or (relative, for large streams) sector
};

// Rounds up: 100 bytes in units of 64 give 2, and 0 gives 0.
uint64_t ceilDiv(uint64_t a, uint64_t b) {
    return (a + b - 1) / b;
}

// Gathers bytes and writes them at pos_ once 1 MiB has come together. True from put(), zeros() or
// ids() may only mean that the bytes are buffered, so errors can surface at a later call.
class Output {
  public:
    explicit Output(int fd) : fd_(fd) { buf_.reserve(kFlushAt); }
    bool put(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        buf_.insert(buf_.end(), b, b + n);
        return buf_.size() < kFlushAt || flush();
    }
    bool zeros(size_t n) {
        buf_.resize(buf_.size() + n, 0);
        return buf_.size() < kFlushAt || flush();
    }
    bool ids(const std::vector<uint32_t>& v) {
        for (uint32_t x : v) {
            uint8_t b[4];
            put32(b, x);
            buf_.insert(buf_.end(), b, b + 4);
        }
        return buf_.size() < kFlushAt || flush();
    }
    // run() must call this once at the end, since the other methods leave anything below kFlushAt
    // in the buffer.
    bool flush() {
        size_t put = 0;
        if (!platform().write(fd_, pos_, buf_.data(), buf_.size(), &put)) return false;
        pos_ += put;
        buf_.clear();
        return true;
    }

  private:
    static constexpr size_t kFlushAt = 1 << 20;
    int fd_;
    uint64_t pos_ = 0;
    std::vector<uint8_t> buf_;
};

class Writer {
  public:
    // The root has to be entry 0, where readers look for it.
    explicit Writer(Node& root) { entries_.push_back({&root}); }

    // kTooLarge is returned before a byte is written; later failures can leave a partial file
    // behind. placed may be null. It is filled only after the last flush succeeded and lists just
    // the large streams, each with the absolute number of its first sector; the others follow
    // without gaps.
    WriteResult run(int fd, std::vector<Placement>* placed) {
        try {
            flatten();
            if (!layout()) return WriteResult::kTooLarge;
            buildFat();
            Output out(fd);
            bool ok = writeHeader(out) && out.ids(fat_) && writeDifat(out) && writeDirectory(out) &&
                      writeMiniFat(out) && writeStreams(out, true) && writeStreams(out, false) &&
                      out.flush();
            if (!ok) return WriteResult::kIoError;
            if (placed) {
                for (const Entry& e : entries_) {
                    const Node& n = *e.node;
                    if (n.isStream() && n.size() != 0 && !isMini(n))
                        placed->push_back({e.node, bigStart_ + e.start});
                }
            }
            return WriteResult::kOk;
        } catch (const std::bad_alloc&) {
            return WriteResult::kNoMemory;
        }
    }

  private:
    // Entry 0 is the root; the children of each storage get consecutive numbers in name
    // order and are linked as a balanced tree, all black.
    void flatten() {
        // The list grows while it is walked, which numbers the tree level by level: a root with A
        // and B, where A holds two streams, gives A 1, B 2 and the streams 3 and 4. Entries are
        // reached by index because push_back may move them.
        for (size_t i = 0; i < entries_.size(); ++i) {
            Node* n = entries_[i].node;
            if (n->isStream() || n->children.empty()) continue;
            uint32_t first = uint32_t(entries_.size());
            for (const auto& kv : n->children) entries_.push_back({kv.second.get()});
            uint32_t root = balance(first, uint32_t(entries_.size()));
            entries_[i].child = root;
        }
    }

    // Links the entries from lo up to but not including hi and returns the top one. For 1 to 3 the
    // top is 2, with 1 on its left and 3 on its right. Numbers follow name order within a storage,
    // so halving the range gives a valid search tree, and the recursion stays shallow.
    uint32_t balance(uint32_t lo, uint32_t hi) {
        if (lo >= hi) return kNoStream;
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t left = balance(lo, mid);
        uint32_t right = balance(mid + 1, hi);
        entries_[mid].left = left;
        entries_[mid].right = right;
        return mid;
    }

    // Also true for an empty stream, which owns no sector at all; callers therefore test the size
    // as well.
    static bool isMini(const Node& n) { return n.isStream() && n.size() < kMiniCutoff; }

    bool layout() {
        uint64_t miniSectors = 0, bigSectors = 0;
        for (Entry& e : entries_) {
            const Node& n = *e.node;
            if (!n.isStream() || n.size() == 0) continue;
            // Keeps every stream size within the 32 bits that fillEntry() writes.
            if (n.size() >= kMaxFileSize) return false;
            if (isMini(n)) {
                e.start = uint32_t(miniSectors);
                miniSectors += ceilDiv(n.size(), kMiniSectorSize);
            } else {
                // Counted from the first large stream, because the parts in front are not sized
                // yet; bigStart_ is added when the number is used.
                e.start = uint32_t(bigSectors);
                bigSectors += ceilDiv(n.size(), kSectorSize);
            }
        }
        miniBytes_ = miniSectors * kMiniSectorSize;
        dirSectors_ = ceilDiv(entries_.size(), kEntriesPerSector);
        miniFatSectors_ = ceilDiv(miniSectors, kIdsPerSector);
        miniStreamSectors_ = ceilDiv(miniBytes_, kSectorSize);
        bigSectors_ = bigSectors;
        uint64_t body = dirSectors_ + miniFatSectors_ + miniStreamSectors_ + bigSectors_;
        // The 2 stands for the header and at least one FAT sector. Refusing here also bounds the
        // search below.
        if ((body + 2) * kSectorSize > kMaxFileSize) return false;
        // The FAT must also describe its own sectors and those of the DIFAT, so the smallest
        // sufficient count is searched. A body of 127 sectors fits one FAT sector (128 slots for
        // 128 sectors), while 128 need two. From 110 FAT sectors on, the header list is full and a
        // DIFAT sector joins the sum.
        for (fatSectors_ = 1;; ++fatSectors_) {
            difatSectors_ = fatSectors_ > kHeaderDifatSlots
                                ? ceilDiv(fatSectors_ - kHeaderDifatSlots, kIdsPerSector - 1)
                                : 0;
            if (fatSectors_ * kIdsPerSector >= body + fatSectors_ + difatSectors_) break;
        }
        total_ = body + fatSectors_ + difatSectors_;
        if ((total_ + 1) * kSectorSize > kMaxFileSize) return false;
        // Sector numbers start behind the header, so the FAT begins at 0 and each part starts
        // where the one before it ends.
        dirStart_ = uint32_t(fatSectors_ + difatSectors_);
        miniFatStart_ = uint32_t(dirStart_ + dirSectors_);
        miniStreamStart_ = uint32_t(miniFatStart_ + miniFatSectors_);
        bigStart_ = uint32_t(miniStreamStart_ + miniStreamSectors_);
        return true;
    }

    // A run from 10 with count 3 stores 11, 12 and the end mark. A count of 0 stores nothing,
    // which covers parts that are absent.
    void chainRun(uint64_t start, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i)
            fat_[start + i] = i + 1 == count ? kEndOfChain : uint32_t(start + i + 1);
    }

    void buildFat() {
        // Slots past the last sector of the file keep the free mark.
        fat_.assign(fatSectors_ * kIdsPerSector, kFreeSect);
        for (uint64_t i = 0; i < fatSectors_; ++i) fat_[i] = kFatSect;
        for (uint64_t i = 0; i < difatSectors_; ++i) fat_[fatSectors_ + i] = kDifSect;
        chainRun(dirStart_, dirSectors_);
        chainRun(miniFatStart_, miniFatSectors_);
        chainRun(miniStreamStart_, miniStreamSectors_);
        for (const Entry& e : entries_) {
            const Node& n = *e.node;
            if (n.isStream() && n.size() != 0 && !isMini(n))
                chainRun(bigStart_ + e.start, ceilDiv(n.size(), kSectorSize));
        }
    }

    // The version, shift, byte order and cutoff values are the ones readHeader() insists on. A
    // part with no sectors gets kEndOfChain as its start.
    bool writeHeader(Output& out) {
        uint8_t h[kSectorSize] = {};
        std::memcpy(h, kSignature, 8);
        put16(h + kHdrMinorVersion, 0x3E);
        put16(h + kHdrMajorVersion, 3);
        put16(h + kHdrByteOrder, 0xFFFE);
        put16(h + kHdrSectorShift, 9);
        put16(h + kHdrMiniSectorShift, 6);
        put32(h + kHdrFatSectorCount, uint32_t(fatSectors_));
        put32(h + kHdrFirstDirSector, dirStart_);
        put32(h + kHdrMiniCutoff, kMiniCutoff);
        put32(h + kHdrFirstMiniFatSector, miniFatSectors_ ? miniFatStart_ : kEndOfChain);
        put32(h + kHdrMiniFatSectorCount, uint32_t(miniFatSectors_));
        put32(h + kHdrFirstDifatSector, difatSectors_ ? uint32_t(fatSectors_) : kEndOfChain);
        put32(h + kHdrDifatSectorCount, uint32_t(difatSectors_));
        // The FAT occupies the first sectors, so slot i simply names sector i.
        for (uint32_t i = 0; i < kHeaderDifatSlots; ++i)
            put32(h + kHdrDifat + 4 * i, i < fatSectors_ ? i : kFreeSect);
        return out.put(h, sizeof h);
    }

    // With 300 FAT sectors the header names 109, leaving 127 and 64 for two DIFAT sectors, numbers
    // 300 and 301. The last slot of the first holds 301, that of the second the end mark.
    bool writeDifat(Output& out) {
        uint64_t next = kHeaderDifatSlots;
        for (uint64_t d = 0; d < difatSectors_; ++d) {
            std::vector<uint32_t> ids(kIdsPerSector, kFreeSect);
            for (uint32_t k = 0; k < kIdsPerSector - 1 && next < fatSectors_; ++k)
                ids[k] = uint32_t(next++);
            ids[kIdsPerSector - 1] =
                d + 1 < difatSectors_ ? uint32_t(fatSectors_ + d + 1) : kEndOfChain;
            if (!out.ids(ids)) return false;
        }
        return true;
    }

    bool writeDirectory(Output& out) {
        // Fills the last directory sector with unused entries: 5 entries take 2 sectors, or 8
        // slots. The zeroed type byte marks a slot as unused.
        for (size_t i = 0; i < dirSectors_ * kEntriesPerSector; ++i) {
            uint8_t e[kEntrySize] = {};
            put32(e + kEntLeft, kNoStream);
            put32(e + kEntRight, kNoStream);
            put32(e + kEntChild, kNoStream);
            if (i < entries_.size()) fillEntry(entries_[i], e);
            if (!out.put(e, sizeof e)) return false;
        }
        return true;
    }

    // e must arrive zeroed: that supplies the name's terminator and the zero start and size of a
    // plain storage. The name may have at most kMaxNameUnits units, as the length field follows
    // its 64 bytes directly.
    void fillEntry(const Entry& en, uint8_t* e) {
        const Node& n = *en.node;
        for (size_t k = 0; k < n.name.size(); ++k) put16(e + 2 * k, n.name[k]);
        put16(e + kEntNameLength, uint16_t(2 * (n.name.size() + 1)));
        e[kEntType] = n.type;
        e[kEntColour] = kColourBlack;
        put32(e + kEntLeft, en.left);
        put32(e + kEntRight, en.right);
        put32(e + kEntChild, en.child);
        if (n.isStream()) {
            uint32_t start = en.start;
            // Only large streams are shifted; a small one keeps its mini sector number and an
            // empty one kEndOfChain.
            if (n.size() != 0 && !isMini(n)) start += bigStart_;
            put32(e + kEntStart, start);
            put32(e + kEntSize, uint32_t(n.size()));
            return;
        }
        std::memcpy(e + kEntClsid, n.clsid, 16);
        put32(e + kEntStateBits, n.stateBits);
        // The root's creation time must be 0; its modified time is kept.
        put64(e + kEntCreated, n.type == kTypeRoot ? 0 : n.created);
        put64(e + kEntModified, n.modified);
        if (n.type == kTypeRoot) {
            // The root entry carries the place of the mini stream, and its size counts whole mini
            // sectors, padding included.
            put32(e + kEntStart, miniStreamSectors_ ? miniStreamStart_ : kEndOfChain);
            put32(e + kEntSize, uint32_t(miniBytes_));
        }
    }

    // Chains are built as in chainRun(), but over mini sector numbers, which start at 0 within the
    // mini stream.
    bool writeMiniFat(Output& out) {
        if (miniFatSectors_ == 0) return true;
        std::vector<uint32_t> miniFat(miniFatSectors_ * kIdsPerSector, kFreeSect);
        for (const Entry& e : entries_) {
            const Node& n = *e.node;
            if (!isMini(n) || n.size() == 0) continue;
            uint64_t count = ceilDiv(n.size(), kMiniSectorSize);
            for (uint64_t i = 0; i < count; ++i)
                miniFat[e.start + i] = i + 1 == count ? kEndOfChain : uint32_t(e.start + i + 1);
        }
        return out.ids(miniFat);
    }

    // A stream's bytes, from memory or copied from its source file a piece at a time.
    static bool putBytes(Output& out, const Node& n) {
        if (!n.inFile()) return out.put(n.data.data(), n.data.size());
        // At most 1 MiB is held at a time, so a large stream is copied without being loaded whole.
        std::vector<uint8_t> piece(std::min<uint64_t>(n.size(), kCopyPiece));
        for (uint64_t pos = 0; pos < n.size();) {
            size_t len = size_t(std::min<uint64_t>(n.size() - pos, piece.size()));
            if (!readFromFile(n, pos, piece.data(), len)) {
                // readFromFile() only answers false, so errno gets a definite value here instead
                // of whatever an earlier call left.
                errno = EIO;
                return false;
            }
            if (!out.put(piece.data(), len)) return false;
            pos += len;
        }
        return true;
    }

    // Writes the small streams (as the mini stream) or the large ones, in entry order.
    bool writeStreams(Output& out, bool mini) {
        // Walks the entries in the order layout() did, so each stream lands at its recorded start.
        // Padding fills the last unit: a small stream of 100 bytes gets 28 zeros.
        uint64_t unit = mini ? kMiniSectorSize : kSectorSize;
        uint64_t written = 0;
        for (const Entry& e : entries_) {
            const Node& n = *e.node;
            if (!n.isStream() || n.size() == 0 || isMini(n) != mini) continue;
            uint64_t pad = ceilDiv(n.size(), unit) * unit - n.size();
            if (!putBytes(out, n) || !out.zeros(pad)) return false;
            written += n.size() + pad;
        }
        // The mini stream must also end on a full sector: 3 mini sectors make 192 bytes, so 320
        // zeros follow.
        if (mini) return out.zeros(miniStreamSectors_ * kSectorSize - written);
        return true;
    }

    std::vector<Entry> entries_;
    std::vector<uint32_t> fat_;
    uint64_t miniBytes_ = 0;
    uint64_t dirSectors_ = 0, miniFatSectors_ = 0, miniStreamSectors_ = 0, bigSectors_ = 0;
    // total_ leaves out the header, hence the + 1 where it is held against the file limit.
    uint64_t fatSectors_ = 0, difatSectors_ = 0, total_ = 0;
    uint32_t dirStart_ = 0, miniFatStart_ = 0, miniStreamStart_ = 0, bigStart_ = 0;
};

}  // namespace

// Writes from position 0 of fd and leaves closing it to the caller. The Node pointers in placed
// point into root's tree and last only as long as it does.
WriteResult writeCompoundFile(int fd, Node& root, std::vector<Placement>* placed) {
    return Writer(root).run(fd, placed);
}

}  // namespace zrt::cfb
