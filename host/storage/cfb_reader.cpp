// Reading a compound file. Every number taken from the file is checked before it is used:
// a sector number must lie inside the file and belong to one chain only, so that a cyclic or
// cross-linked chain ends the read instead of looping, and no size is believed before the
// sectors that hold it have been found.
#include "host/storage/cfb_reader.h"

#include <new>
#include <utility>
#include <vector>

#include "host/platform/platform.h"

namespace zrt::cfb {
namespace {

// Builds the Node tree in a fixed order: header, FAT, directory bytes, mini FAT and mini stream,
// then the tree itself. Each stage needs the ones before it: the header sets sectorCount_ and
// claimed_, the FAT drives chain(), and the root entry locates the mini stream from which small
// streams are copied. Small streams end up in memory, while large ones keep their sector numbers
// and a share in the open file. Failures leave their text in why_ for run() to hand out. An
// instance serves one run, since fat_ is appended to and never cleared.
class Reader {
  public:
    Reader(const std::shared_ptr<SourceFile>& file, uint64_t size)
        : file_(file), fd_(file->fd), size_(size) {}

    // Allocation failures anywhere in the stages end here as kNoMemory, so the stages need no
    // handling of their own. root may already hold a partly built tree when a later step fails, so
    // it counts only with kOk. why may be null and is left alone on success.
    ReadResult run(NodePtr& root, std::string* why) {
        ReadResult r;
        try {
            r = readAll(root);
        } catch (const std::bad_alloc&) {
            r = fail(ReadResult::kNoMemory, "out of memory");
        }
        if (r != ReadResult::kOk && why) *why = why_;
        return r;
    }

  private:
    ReadResult fail(ReadResult r, std::string msg) {
        why_ = std::move(msg);
        return r;
    }

    // A failed read sets ioError_, while a read that merely comes up short does not, so the two
    // can be told apart later.
    bool readAt(uint64_t pos, uint8_t* buf, size_t n) {
        size_t got = 0;
        if (!platform().read(fd_, pos, buf, n, &got)) {
            ioError_ = true;
            return false;
        }
        return got == n;
    }

    // Reads sector s; its first `need` bytes must lie inside the file, the rest reads as 0.
    bool readSector(uint32_t s, uint8_t* buf, uint32_t need) {
        // Sector 0 starts after the 512-byte header, so sector 3 lies at 2048. Widening s before
        // adding 1 keeps 0xFFFFFFFF from wrapping round to position 0.
        uint64_t pos = (uint64_t(s) + 1) * kSectorSize;
        // The last sector may be cut off by the end of the file. In a file of 1300 bytes sector 1
        // starts at 1024 and has 276 bytes: a need of 276 passes, 277 fails, and the other 236
        // bytes of buf are zeroed.
        if (pos + need > size_) return false;
        uint64_t avail = size_ - pos;
        uint32_t n = avail < kSectorSize ? uint32_t(avail) : kSectorSize;
        std::memset(buf + n, 0, kSectorSize - n);
        return readAt(pos, buf, n);
    }

    // Claims sector s for one chain; false when it is outside the file or already used.
    bool claim(uint32_t s) {
        // The special marks (kFreeSect, kEndOfChain and so on) fail here too, because readHeader()
        // keeps sectorCount_ below them.
        if (s >= sectorCount_ || claimed_[s]) return false;
        claimed_[s] = 1;
        return true;
    }

    // Follows a FAT chain from `start`: `count` sectors, or up to its end when count is 0.
    bool chain(uint32_t start, uint64_t count, std::vector<uint32_t>& out) {
        // Every pass claims a new sector, so a cycle ends in a refusal. With a count, an end mark
        // met too early fails the range test, and whatever follows the last wanted sector is
        // neither followed nor claimed. With count 0, a start of kEndOfChain gives an empty list
        // and true.
        uint32_t s = start;
        while (count == 0 ? s != kEndOfChain : out.size() < count) {
            if (s >= fat_.size() || !claim(s)) return false;
            out.push_back(s);
            s = fat_[s];
        }
        return true;
    }

    // The bytes of a chain of ordinary sectors, `size` of them (all sectors when size is -1).
    bool chainBytes(uint32_t start, uint64_t size, std::vector<uint8_t>& out) {
        std::vector<uint32_t> sectors;
        // UINT64_MAX is tested first because adding to it would overflow. A size of 1300 gives 3
        // sectors, the last needing 276 bytes. The count is held against the file before anything
        // is allocated for it.
        uint64_t count = size == UINT64_MAX ? 0 : (size + kSectorSize - 1) / kSectorSize;
        if (count > sectorCount_) return false;
        // A size of 0 also makes count 0, which chain() would take as "follow to the end", so the
        // chain is not walked at all then.
        if (size != 0 && !chain(start, count, sectors)) return false;
        uint64_t total = size == UINT64_MAX ? uint64_t(sectors.size()) * kSectorSize : size;
        // readSector() fills whole sectors, so the buffer is sized in whole sectors first and
        // trimmed to total only after the loop.
        out.assign(size_t(sectors.size()) * kSectorSize, 0);
        for (size_t i = 0; i < sectors.size(); ++i) {
            uint64_t left = total - uint64_t(i) * kSectorSize;
            uint32_t need = left < kSectorSize ? uint32_t(left) : kSectorSize;
            if (!readSector(sectors[i], out.data() + i * kSectorSize, need)) return false;
        }
        out.resize(size_t(total));
        return true;
    }

    // Cuts a small stream out of mini_ along miniFat_; readMiniFat() must have run. A stream of
    // 100 bytes takes 64 from its first mini sector and 36 from the next. With size 0 the start is
    // never looked at. The caller passes sizes below kMiniCutoff, so resizing before the chain is
    // checked costs little.
    bool miniChainBytes(uint32_t start, uint32_t size, std::vector<uint8_t>& out) {
        out.resize(size);
        uint32_t m = start;
        for (uint32_t done = 0; done < size; done += kMiniSectorSize) {
            uint64_t at = uint64_t(m) * kMiniSectorSize;
            uint32_t n = size - done < kMiniSectorSize ? size - done : kMiniSectorSize;
            if (m >= miniFat_.size() || miniClaimed_[m] || at + n > mini_.size()) return false;
            miniClaimed_[m] = 1;
            std::memcpy(out.data() + done, mini_.data() + at, n);
            m = miniFat_[m];
        }
        return true;
    }

    // Must run first: the other stages rely on its sectorCount_ and claimed_. Another kind of
    // file, or another version, gives kNotCompound rather than kDamaged.
    ReadResult readHeader() {
        if (size_ < kSectorSize || !readAt(0, hdr_, kSectorSize))
            return fail(ioError_ ? ReadResult::kIoError : ReadResult::kNotCompound,
                        "shorter than a header");
        if (std::memcmp(hdr_, kSignature, 8) != 0)
            return fail(ReadResult::kNotCompound, "no compound file signature");
        if (get16(hdr_ + kHdrMajorVersion) != 3 || get16(hdr_ + kHdrSectorShift) != 9 ||
            get16(hdr_ + kHdrByteOrder) != 0xFFFE || get16(hdr_ + kHdrMiniSectorShift) != 6 ||
            get32(hdr_ + kHdrMiniCutoff) != kMiniCutoff)
            return fail(ReadResult::kNotCompound, "not a version 3 compound file");
        // Keeps every real sector number below the reserved marks and lets sectorCount_ fit 32
        // bits.
        if (size_ > uint64_t(kMaxRegSect) * kSectorSize)
            return fail(ReadResult::kDamaged, "file too large");
        // Rounds up so that a cut-off last sector counts: 1300 bytes give sectors 0 and 1.
        sectorCount_ = uint32_t((size_ - kSectorSize + kSectorSize - 1) / kSectorSize);
        claimed_.assign(sectorCount_, 0);
        return ReadResult::kOk;
    }

    // FAT sectors are listed, not chained: the first 109 numbers stand in the header, the rest in
    // DIFAT sectors of 127 numbers plus a link to the next one. For 240 FAT sectors the header
    // gives 109, the first DIFAT sector 127 and the second the last 4. The walk stops by count,
    // not at an end mark.
    ReadResult readFat() {
        uint32_t fatCount = get32(hdr_ + kHdrFatSectorCount);
        if (fatCount > sectorCount_) return fail(ReadResult::kDamaged, "FAT larger than file");
        std::vector<uint32_t> fatSectors;
        for (uint32_t i = 0; i < fatCount && i < kHeaderDifatSlots; ++i)
            fatSectors.push_back(get32(hdr_ + kHdrDifat + 4 * i));
        uint8_t buf[kSectorSize];
        uint32_t difat = get32(hdr_ + kHdrFirstDifatSector);
        while (fatSectors.size() < fatCount) {
            if (!claim(difat) || !readSector(difat, buf, kSectorSize))
                return fail(ReadResult::kDamaged, "bad DIFAT chain");
            for (uint32_t k = 0; k < kIdsPerSector - 1 && fatSectors.size() < fatCount; ++k)
                fatSectors.push_back(get32(buf + 4 * k));
            difat = get32(buf + kSectorSize - 4);
        }
        fat_.reserve(size_t(fatCount) * kIdsPerSector);
        // List order matters: entry k of the list describes sectors 128 * k to 128 * k + 127,
        // which is how chain() indexes fat_.
        for (uint32_t s : fatSectors) {
            if (!claim(s) || !readSector(s, buf, kSectorSize))
                return fail(ReadResult::kDamaged, "bad FAT sector");
            for (uint32_t k = 0; k < kIdsPerSector; ++k) fat_.push_back(get32(buf + 4 * k));
        }
        return ReadResult::kOk;
    }

    // Loads the whole mini stream, whose start and size come from the root entry. With rootSize 0
    // mini_ stays empty, and every small stream that is not empty is then refused by
    // miniChainBytes().
    ReadResult readMiniFat(uint32_t rootStart, uint32_t rootSize) {
        uint32_t first = get32(hdr_ + kHdrFirstMiniFatSector);
        if (first != kEndOfChain) {
            std::vector<uint8_t> bytes;
            if (!chainBytes(first, UINT64_MAX, bytes))
                return fail(ReadResult::kDamaged, "bad mini FAT chain");
            miniFat_.resize(bytes.size() / 4);
            for (size_t i = 0; i < miniFat_.size(); ++i) miniFat_[i] = get32(&bytes[4 * i]);
        }
        miniClaimed_.assign(miniFat_.size(), 0);
        if (rootSize > 0 && !chainBytes(rootStart, rootSize, mini_))
            return fail(ReadResult::kDamaged, "bad mini stream chain");
        return ReadResult::kOk;
    }

    static bool entryName(const uint8_t* e, std::u16string& name) {
        // The length is in bytes and includes the terminator: 22 stands for the 10 units of "Root
        // Entry". The limit of 64 leaves at most 31 units.
        uint16_t len = get16(e + kEntNameLength);
        if (len < 2 || len > 64 || len % 2 != 0) return false;
        name.clear();
        for (uint32_t i = 0; i + 1 < len / 2u; ++i) {
            char16_t c = char16_t(get16(e + 2 * i));
            if (c == 0) break;
            name.push_back(c);
        }
        return !name.empty();
    }

    // Used for the root and for storages; the node of a stream keeps its zero defaults.
    static void entryAttributes(const uint8_t* e, Node& n) {
        std::memcpy(n.clsid, e + kEntClsid, 16);
        n.stateBits = get32(e + kEntStateBits);
        n.created = get64(e + kEntCreated);
        n.modified = get64(e + kEntModified);
    }

    // A large stream keeps its sectors; every byte it needs must lie inside the file.
    bool largeStream(uint32_t start, uint32_t size, Node& n) {
        // No bytes are read here, so the ends of the sectors are checked by position alone. A
        // stream of 5000 bytes has 10 sectors, and the last must have 392 bytes inside the file.
        uint64_t count = (uint64_t(size) + kSectorSize - 1) / kSectorSize;
        if (count > sectorCount_ || !chain(start, count, n.sectors)) return false;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t need = i + 1 == count ? size - i * kSectorSize : kSectorSize;
            if ((uint64_t(n.sectors[i]) + 1) * kSectorSize + need > size_) return false;
        }
        n.source = file_;
        n.sourceSize = size;
        return true;
    }

    // The size alone decides which table start refers to: 4095 bytes are looked up in the mini
    // FAT, 4096 in the FAT.
    bool streamData(const uint8_t* e, Node& n) {
        // Version 3 writers may leave garbage in the high half of the size.
        uint32_t size = get32(e + kEntSize);
        uint32_t start = get32(e + kEntStart);
        if (size < kMiniCutoff) return miniChainBytes(start, size, n.data);
        return largeStream(start, size, n);
    }

    // The children of a storage form a binary tree through their left and right links, entered at
    // the child link. The walk relies on neither its order nor its colours, as the children map
    // sorts the names itself.
    ReadResult readTree(const std::vector<uint8_t>& dir, NodePtr& root) {
        size_t entryCount = dir.size() / kEntrySize;
        if (entryCount == 0 || dir[kEntType] != kTypeRoot)
            return fail(ReadResult::kDamaged, "no root entry");
        root = newRoot();
        entryAttributes(dir.data(), *root);
        std::vector<uint8_t> seen(entryCount, 0);
        // Each entry is visited at most once and adds at most three links, so the walk ends even
        // when links form a loop.
        seen[0] = 1;
        // An explicit stack: a hostile tree may be a chain as long as the directory. Each
        // entry goes with the level of the storage it belongs to.
        struct Pending {
            Node* parent;
            uint32_t id;
            uint32_t level;
        };
        // Plain Node pointers are enough: a node is owned by its parent's map before its links are
        // popped, and a failed insertion returns at once.
        std::vector<Pending> todo{{root.get(), get32(&dir[kEntChild]), 0}};
        while (!todo.empty()) {
            auto [parent, id, level] = todo.back();
            todo.pop_back();
            if (id == kNoStream) continue;
            if (id >= entryCount || seen[id])
                return fail(ReadResult::kDamaged, "directory entry outside or reused");
            seen[id] = 1;
            const uint8_t* e = &dir[size_t(id) * kEntrySize];
            auto node = std::make_shared<Node>();
            node->type = e[kEntType];
            if ((node->type != kTypeStorage && node->type != kTypeStream) ||
                !entryName(e, node->name))
                return fail(ReadResult::kDamaged, "bad directory entry");
            if (node->isStream()) {
                if (!streamData(e, *node)) return fail(ReadResult::kDamaged, "bad stream chain");
            } else {
                // level belongs to the containing storage, so one directly in the root becomes
                // level 1; level 256 is accepted, 257 refused.
                if (level + 1 > kMaxStorageDepth) return fail(ReadResult::kDamaged, tooDeepText());
                entryAttributes(e, *node);
                todo.push_back({node.get(), get32(e + kEntChild), level + 1});
            }
            // The map compares with NameLess, so names of one storage that differ only in case
            // collide here.
            if (!parent->children.emplace(node->name, node).second)
                return fail(ReadResult::kDamaged, "duplicate name in a storage");
            todo.push_back({parent, get32(e + kEntLeft), level});
            todo.push_back({parent, get32(e + kEntRight), level});
        }
        return ReadResult::kOk;
    }

    ReadResult readAll(NodePtr& root) {
        ReadResult r = readHeader();
        if (r == ReadResult::kOk) r = readFat();
        if (r != ReadResult::kOk) return r;
        std::vector<uint8_t> dir;
        if (!chainBytes(get32(hdr_ + kHdrFirstDirSector), UINT64_MAX, dir))
            return fail(ReadResult::kDamaged, "bad directory chain");
        // Entry 0 must be complete before its start and size are read below.
        if (dir.size() < kEntrySize) return fail(ReadResult::kDamaged, "empty directory");
        r = readMiniFat(get32(&dir[kEntStart]), get32(&dir[kEntSize]));
        if (r == ReadResult::kOk) r = readTree(dir, root);
        if (r != ReadResult::kOk && ioError_) return fail(ReadResult::kIoError, "read failed");
        return r;
    }

    std::shared_ptr<SourceFile> file_;
    int fd_;
    uint64_t size_;
    uint8_t hdr_[kSectorSize] = {};
    uint32_t sectorCount_ = 0;
    // One byte per sector, shared by the FAT, DIFAT, directory, mini FAT, mini stream and large
    // streams, so none of them can overlap.
    std::vector<uint8_t> claimed_;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<uint8_t> miniClaimed_;
    // The whole mini stream, needed only while reading; small streams receive copies.
    std::vector<uint8_t> mini_;
    bool ioError_ = false;
    std::string why_;
};

}  // namespace

// The Reader and its tables are gone on return; large streams live on through their own sector
// lists and their share in file.
ReadResult readCompoundFile(const std::shared_ptr<SourceFile>& file, uint64_t fileSize,
                            NodePtr& root, std::string* why) {
    return Reader(file, fileSize).run(root, why);
}

}  // namespace zrt::cfb
