// The journal of a pack: a small file beside the table from which an interrupted pack is
// completed. Its layout (all numbers little-endian):
//
//   head, 128 bytes at 0:  "ZDBFPACK", layout 1, record length, header length, the record
//                          count before the pack, the records an entry can hold, the table's
//                          32-byte header image before the pack, the checksum of its field
//                          descriptors, the checksum of the head
//   two entry slots after it, each 32 bytes and room for that many records:
//                          "PKEN", sequence (64 bits), records looked at, records kept,
//                          records saved, the checksum of the entry and the saved records,
//                          then the saved records
//
// An entry says where the pack stands and holds the bytes the table had, before the pack, in
// the places right after those looked at (see maintenance/pack.cpp for the protocol). Entries
// go to the two slots in turn, so that an entry torn by a crash leaves the one before it whole.
#ifndef ZEPHDBF_MAINTENANCE_PACK_JOURNAL_H
#define ZEPHDBF_MAINTENANCE_PACK_JOURNAL_H

#include <cstdint>
#include <string>

#include "driver/internal.h"

namespace dbf {

// Where a pack stands: the first `processed` records of the table as it was have been looked
// at, and the `kept` of them that stay stand in places 1 to `kept`, in their order.
struct PackProgress {
    uint32_t processed = 0;
    uint32_t kept = 0;
};

class PackJournal {
  public:
    explicit PackJournal(DBFAREA* a);
    ~PackJournal();
    PackJournal(const PackJournal&) = delete;
    PackJournal& operator=(const PackJournal&) = delete;

    const char* name() const { return name_.c_str(); }
    bool isOpen() const { return h_ != -1; }
    // Whether an entry has been written (or found): some record may have moved.
    bool hasEntries() const { return sequence_ != 0; }
    // The records an entry can hold, and the table's record count before the pack.
    uint32_t slotRecords() const { return slotRecords_; }
    uint32_t recordsBefore() const { return recordsBefore_; }

    // Makes the journal for a pack of the table as its header and descriptors stand on the
    // disk, with entries of up to `slotRecords` records; the journal and its name in the
    // folder are on the disk when this answers true. False with the static error record
    // filled (the caller reports it).
    bool create(uint32_t slotRecords);
    // What stands under the journal's name.
    enum class Found {
        None,        // no file
        ThisTable,   // a journal whose head names the table as it stands (its header but for
                     // the date and the mark, and its descriptors): open
        OtherTable,  // a whole journal of a pack of the table as it was at another time
        // A file shorter than a journal's head: a journal whose making was cut short, before
        // any pack could rely on it (the mark follows the head on the disk).
        Unmade,
        Unknown,  // a file that is no journal
        // A file whose open or read, or the read of the table's own descriptors, failed: it
        // may be this table's journal, so nothing may be decided from it.
        ReadFailed,
    };
    // Looks for the journal of this table's interrupted pack and opens it when it is one.
    Found open(bool forWriting);
    // What latest() found.
    enum class Latest {
        Found,       // a whole entry
        NoneWhole,   // no entry is whole: the pack never moved a record
        ReadFailed,  // the journal could not be read: nothing is known (error record filled)
    };
    // The whole entry with the highest sequence, its saved records into `saved` (room for
    // slotRecords() records).
    Latest latest(PackProgress* at, uint32_t* savedRecords, uint8_t* saved);
    // Writes an entry into the slot the last entry does not use and makes it durable. False
    // with the static error record filled.
    bool write(PackProgress at, const uint8_t* saved, uint32_t savedRecords);
    // Closes the journal and removes it from the disk. False with the error record filled.
    bool remove();

  private:
    // Largest entry: beyond it a head is not believed.
    static constexpr uint64_t kMaxEntryBytes = 64u << 20;

    bool fail(uint32_t subCode, uint32_t genCode);
    bool readTableIdentity(uint8_t* header, uint32_t* descriptorSum);
    uint64_t slotOffset(uint32_t slot) const;

    DBFAREA* a_;
    std::string name_;
    int32_t h_ = -1;
    uint32_t slotRecords_ = 0;
    uint32_t recordsBefore_ = 0;
    uint64_t sequence_ = 0;
    uint32_t lastSlot_ = 1;
};

}  // namespace dbf

#endif
