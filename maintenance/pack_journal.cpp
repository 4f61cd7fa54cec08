/*
 * Keeps a pack's progress in a file beside the table: a checksummed head that identifies the
 * table, then two equal slots for entries. A new pack calls create, then write for each entry; the
 * slots alternate, so the newest whole entry survives a torn write. Recovery calls open, which
 * compares the head with the table, then latest, which picks the newer whole entry and hands back
 * its progress and saved records. Create or open must come first, since slot positions depend on
 * slotRecords_, and latest must precede write after an open, because it sets the sequence and slot
 * that write goes on from.
 */
#include "maintenance/pack_journal.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "driver/error_codes.h"
#include "table/format.h"
#include "table/format/file_names.h"
#include "table/shared_steps.h"

namespace dbf {
namespace {

using format::get32;
using format::put32;

constexpr char kHeadMagic[8] = {'Z', 'D', 'B', 'F', 'P', 'A', 'C', 'K'};
constexpr uint32_t kLayout = 1;
constexpr uint32_t kHeadSize = 128;
// The checksum sits right behind the bytes it covers, so it never covers itself; bytes 64-75 are
// covered too and stay zero.
constexpr uint32_t kHeadChecked = 76;  // the bytes the head's checksum covers
enum HeadField : uint32_t {
    kHeadLayout = 8,
    kHeadRecordLen = 12,
    kHeadHeaderLen = 16,
    kHeadRecords = 20,
    kHeadSlotRecords = 24,
    kHeadImage = 28,  // 32 bytes
    kHeadDescriptorSum = 60,
    kHeadSum = kHeadChecked,
};

constexpr char kEntryMagic[4] = {'P', 'K', 'E', 'N'};
constexpr uint32_t kEntrySize = 32;
// Byte offsets within an entry. The saved records follow at byte 32, and the checksum runs over
// both, so a torn record block also spoils the entry.
enum EntryField : uint32_t {
    kEntrySequence = 4,  // 64 bits
    kEntryProcessed = 12,
    kEntryKept = 16,
    kEntrySaved = 20,
    kEntrySum = 24,  // of bytes 0-23 and the saved records
};

// Header bytes that a pack leaves alone but other steps may change: the date of the last
// update and the mark of a change under way.
bool identityByte(uint32_t i) {
    // All other header bytes must match, the record count included: once a finished pack has
    // written a smaller count, the journal no longer passes as this table's.
    return i != format::kHdrYear && i != format::kHdrMonth && i != format::kHdrDay &&
           i != format::kHdrChangeUnderway;
}

// CRC-32 (the polynomial of zip and PNG), eight bytes a step: table k gives the CRC of a
// byte followed by k zero bytes, so that the eight lookups of a step are independent.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables kCrcTables = [] {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    // Each table comes from the one before by feeding one more zero byte, so table k-1 must be
    // complete before table k is built.
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}();

// The inversions at start and end cancel between calls, so crc32(crc32(0, a), b) equals the
// checksum of a followed by b. With n of 0 the crc comes back unchanged and p is not read, which
// lets an entry without records pass null.
uint32_t crc32(uint32_t crc, const uint8_t* p, size_t n) {
    const CrcTables& t = kCrcTables;
    crc = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        // Only the first four bytes mix with the running crc. The first byte has seven more behind
        // it in the step, hence table 7, and the last has none, hence table 0.
        const uint32_t low = get32(p) ^ crc, high = get32(p + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
              t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    // The tail goes byte by byte: 13 bytes make one step of eight and five turns here.
    for (; n > 0; ++p, --n) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put64(uint8_t* p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}
uint64_t get64(const uint8_t* p) {
    // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}

}  // namespace

PackJournal::PackJournal(DBFAREA* a) : a_(a), name_(format::packJournalName(tableFileName(a))) {}

// Closes the handle but leaves the file, which is what a later open needs to complete a stopped
// pack.
PackJournal::~PackJournal() {
    if (h_ != -1) zrtFileClose(h_);
}

bool PackJournal::fail(uint32_t subCode, uint32_t genCode) {
    dbfError.uiSubCode = subCode;
    dbfError.uiGenCode = genCode;
    dbfError.uiOsCode = zrtFileLastError();
    dbfError.lpszFile = name_.c_str();
    return false;
}

// With 1000 records of 100 bytes to a slot, slot 0 starts at 128 and slot 1 at 128 + 32 + 100000 =
// 100160.
uint64_t PackJournal::slotOffset(uint32_t slot) const {
    return kHeadSize + uint64_t(slot) * (kEntrySize + uint64_t(slotRecords_) * a_->uiRecordLen);
}

// The table's header image and the checksum of its descriptors, as they stand on the disk.
bool PackJournal::readTableIdentity(uint8_t* header, uint32_t* descriptorSum) {
    std::memcpy(header, a_->dbHeader, format::kHeaderSize);
    // Unsigned, so a header length below kHeaderSize would wrap to a huge size; open tests for
    // that before it calls here.
    const uint32_t n = a_->uiHeaderLen - format::kHeaderSize;
    auto* descriptors = static_cast<uint8_t*>(zrtAlloc(n));
    if (descriptors == nullptr) return false;
    // The checksum is computed even after a short read, and means something only when the answer
    // is true.
    const bool read = zrtFileReadAt(a_->hDbfFile, format::kHeaderSize, descriptors, n) == n;
    *descriptorSum = crc32(0, descriptors, n);
    zrtFree(descriptors);
    return read;
}

// The caller sets the mark in the table only after this succeeds, so a marked table already has a
// durable head to be recognised by.
bool PackJournal::create(uint32_t slotRecords) {
    uint8_t head[kHeadSize] = {};
    std::memcpy(head, kHeadMagic, sizeof kHeadMagic);
    put32(head + kHeadLayout, kLayout);
    put32(head + kHeadRecordLen, a_->uiRecordLen);
    put32(head + kHeadHeaderLen, a_->uiHeaderLen);
    put32(head + kHeadRecords, a_->ulRecCount);
    put32(head + kHeadSlotRecords, slotRecords);
    uint32_t descriptorSum = 0;
    if (!readTableIdentity(head + kHeadImage, &descriptorSum)) {
        dbfError.lpszFile = tableFileName(a_);
        dbfError.uiOsCode = zrtFileLastError();
        dbfError.uiSubCode = DBF_SUB_READ_RECORD;
        dbfError.uiGenCode = DBF_GEN_READ;
        return false;
    }
    head[kHeadImage + format::kHdrChangeUnderway] = 0;
    put32(head + kHeadDescriptorSum, descriptorSum);
    put32(head + kHeadSum, crc32(0, head, kHeadChecked));

    const char* fullName = nullptr;
    DBFERROR openError{};
    h_ = zrtFileOpen(name_.c_str(), "", DBF_O_CREATE, &openError, &fullName);
    if (h_ == -1) return fail(DBF_SUB_CREATE_TABLE, DBF_GEN_CREATE);
    slotRecords_ = slotRecords;
    recordsBefore_ = a_->ulRecCount;
    sequence_ = 0;
    // Write flips the slot first, so the first entry goes to slot 0, with sequence 1.
    lastSlot_ = 1;
    if (zrtFileWriteAt(h_, 0, head, kHeadSize) != kHeadSize)
        return fail(DBF_SUB_WRITE, DBF_GEN_WRITE);
    // The file's contents and its name are both committed; a durable head is no use if the name is
    // lost in a crash.
    if (zrtFileCommit(h_) != 0 || zrtFileCommitEntry(name_.c_str()) != 0)
        return fail(DBF_SUB_WRITE, DBF_GEN_WRITE);
    return true;
}

// The handle stays open only for ThisTable; every other answer leaves h_ at -1.
PackJournal::Found PackJournal::open(bool forWriting) {
    const char* fullName = nullptr;
    DBFERROR openError{};
    const uint32_t mode = forWriting ? DBF_O_EXCLUSIVE | DBF_O_READWRITE : DBF_O_SHARED;
    h_ = zrtFileOpen(name_.c_str(), "", mode, &openError, &fullName);
    if (h_ == -1) {
        if (openError.uiOsCode == ENOENT) return Found::None;
        dbfError.uiSubCode = DBF_SUB_OPEN_TABLE;
        dbfError.uiGenCode = DBF_GEN_OPEN;
        dbfError.uiOsCode = openError.uiOsCode;
        dbfError.lpszFile = name_.c_str();
        return Found::ReadFailed;
    }
    uint8_t head[kHeadSize];
    const uint32_t got = zrtFileReadAt(h_, 0, head, kHeadSize);
    // A short read without a system error means that the file ends early, so its making was cut
    // off; with an error, nothing is known about the head.
    const bool readFailed = got < kHeadSize && zrtFileLastError() != 0;
    const bool whole = got == kHeadSize && std::memcmp(head, kHeadMagic, sizeof kHeadMagic) == 0 &&
                       get32(head + kHeadSum) == crc32(0, head, kHeadChecked) &&
                       get32(head + kHeadLayout) == kLayout;
    const uint32_t recordLen = get32(head + kHeadRecordLen);
    const uint32_t slotRecords = get32(head + kHeadSlotRecords);
    uint8_t table[format::kHeaderSize];
    uint32_t descriptorSum = 0;
    // The cheap tests come first and guard the rest: the header length before the descriptors are
    // read, and the slot size because the caller allocates its block from it.
    bool same = whole && recordLen == a_->uiRecordLen &&
                get32(head + kHeadHeaderLen) == a_->uiHeaderLen && recordLen != 0 &&
                a_->uiHeaderLen >= format::kHeaderSize && slotRecords != 0 &&
                uint64_t(slotRecords) * recordLen <= kMaxEntryBytes;
    bool identityFailed = false;
    if (same && !readTableIdentity(table, &descriptorSum)) {
        same = false;
        identityFailed = true;
    }
    same = same && get32(head + kHeadDescriptorSum) == descriptorSum;
    for (uint32_t i = 0; same && i < format::kHeaderSize; ++i)
        same = !identityByte(i) || head[kHeadImage + i] == table[i];
    if (!same) {
        if (readFailed) fail(DBF_SUB_READ_RECORD, DBF_GEN_READ);
        if (identityFailed) {
            fail(DBF_SUB_READ_RECORD, DBF_GEN_READ);
            // The read that failed was the table's, so its name replaces the journal's that fail
            // entered.
            dbfError.lpszFile = tableFileName(a_);
        }
        zrtFileClose(h_);
        h_ = -1;
        if (readFailed || identityFailed) return Found::ReadFailed;
        if (whole) return Found::OtherTable;
        // A full-length head that does not check out may be something else's file; the caller
        // removes an Unmade journal but leaves an Unknown one alone.
        return got < kHeadSize ? Found::Unmade : Found::Unknown;
    }
    slotRecords_ = slotRecords;
    recordsBefore_ = get32(head + kHeadRecords);
    return Found::ThisTable;
}

PackJournal::Latest PackJournal::latest(PackProgress* at, uint32_t* savedRecords, uint8_t* saved) {
    // A read that comes back short at the end of the file meets a torn entry; one that fails
    // tells nothing about the entry, and taking it for torn could take a pack that moved
    // records for one that never did.
    bool failed = false;
    auto read = [&](uint64_t pos, void* into, uint32_t n) {
        if (zrtFileReadAt(h_, pos, into, n) == n) return true;
        failed = failed || zrtFileLastError() != 0;
        return false;
    };
    bool found = false;
    const uint32_t recordLen = a_->uiRecordLen;
    for (uint32_t slot = 0; slot < 2 && !failed; ++slot) {
        uint8_t entry[kEntrySize];
        if (!read(slotOffset(slot), entry, kEntrySize) ||
            std::memcmp(entry, kEntryMagic, sizeof kEntryMagic) != 0)
            continue;
        const uint64_t sequence = get64(entry + kEntrySequence);
        const uint32_t count = get32(entry + kEntrySaved);
        // The count is tested before the checksum can vouch for it, because the caller's buffer
        // holds only slotRecords_ records. An entry older than the one found is passed over.
        if (count > slotRecords_ || (found && sequence <= sequence_)) continue;
        // The saved records go where the slot's own would be read when it is the later one;
        // a slot that proves torn is read again into the same room by the other slot.
        const uint32_t bytes = count * recordLen;
        if (bytes != 0 && !read(slotOffset(slot) + kEntrySize, saved, bytes)) continue;
        if (get32(entry + kEntrySum) != crc32(crc32(0, entry, kEntrySum), saved, bytes)) continue;
        const PackProgress progress{get32(entry + kEntryProcessed), get32(entry + kEntryKept)};
        // Keeps the restored records inside the old table: of 1000 records with 900 processed, 100
        // saved ones pass and 101 do not. The sum is taken in 64 bits so that it cannot wrap.
        if (progress.kept > progress.processed || progress.processed > recordsBefore_ ||
            uint64_t(progress.processed) + count > recordsBefore_)
            continue;
        found = true;
        sequence_ = sequence;
        lastSlot_ = slot;
        *at = progress;
        *savedRecords = count;
    }
    // The slot read last may have been the older one: read the latest's records again.
    const uint32_t bytes = found ? *savedRecords * recordLen : 0;
    if (!failed && bytes != 0 && !read(slotOffset(lastSlot_) + kEntrySize, saved, bytes))
        failed = true;  // read whole a moment ago: short now is a failure all the same
    if (failed) {
        fail(DBF_SUB_READ_RECORD, DBF_GEN_READ);
        return Latest::ReadFailed;
    }
    return found ? Latest::Found : Latest::NoneWhole;
}

// At most slotRecords_ records may be saved, or slot 0 would run into slot 1. The pass keeps to
// this because kept never exceeds processed: with 500 processed, 480 kept and a block of 100, it
// saves 80.
bool PackJournal::write(PackProgress at, const uint8_t* saved, uint32_t savedRecords) {
    uint8_t entry[kEntrySize] = {};
    std::memcpy(entry, kEntryMagic, sizeof kEntryMagic);
    put64(entry + kEntrySequence, sequence_ + 1);
    put32(entry + kEntryProcessed, at.processed);
    put32(entry + kEntryKept, at.kept);
    put32(entry + kEntrySaved, savedRecords);
    const uint32_t bytes = savedRecords * a_->uiRecordLen;
    put32(entry + kEntrySum, crc32(crc32(0, entry, kEntrySum), saved, bytes));
    const uint32_t slot = lastSlot_ ^ 1;
    const uint64_t at0 = slotOffset(slot);
    // Entry and records share one commit, in whatever order they reach the disk; the checksum
    // exposes a half-written slot.
    if (zrtFileWriteAt(h_, at0, entry, kEntrySize) != kEntrySize ||
        (bytes != 0 && zrtFileWriteAt(h_, at0 + kEntrySize, saved, bytes) != bytes))
        return fail(DBF_SUB_WRITE, DBF_GEN_WRITE);
    if (zrtFileCommit(h_) != 0) return fail(DBF_SUB_WRITE, DBF_GEN_WRITE);
    // Advances only after the commit, so a retry after a failure reuses the same slot and spares
    // the last whole entry.
    ++sequence_;
    lastSlot_ = slot;
    return true;
}

// Works by name, so it also removes a journal whose handle open has already closed. An open handle
// goes first, since some systems refuse to delete an open file.
bool PackJournal::remove() {
    if (h_ != -1) {
        zrtFileClose(h_);
        h_ = -1;
    }
    return zrtFileRemove(name_.c_str()) == 0 || fail(DBF_SUB_WRITE, DBF_GEN_WRITE);
}

}  // namespace dbf
