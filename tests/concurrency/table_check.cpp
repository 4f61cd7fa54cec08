/*
 * Compares a table's raw bytes with what the driver reports after an exclusive open and collects
 * its records, turning inconsistencies into non-fatal failures so that one call can report
 * several.
 */
#include "table_check.h"

#include <cmath>
#include <filesystem>

#include "support/run_command.h"
#include "support/test_host.h"
#include "workload.h"

namespace conc {

std::vector<StoredRecord> checkTable(const std::string& path) {
    // Read before the driver opens the table, so the bytes show the file as its last users left
    // it.
    const std::vector<uint8_t> bytes = zt::readFile(path);
    AREA* t = zt::openTable(path);
    EXPECT_NE(t, nullptr) << "the table must open exclusively: nobody holds it any more";
    if (t == nullptr || bytes.size() < 32) return {};

    const DBFAREA* a = zt::dbf(t);
    const uint32_t headerCount = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 |
                                 uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
    EXPECT_EQ(headerCount, a->ulRecCount);
    // The last byte is the end-of-file mark: a 97-byte header and three records of 15 bytes need
    // 97 + 45 + 1 = 143.
    EXPECT_EQ(bytes.size(), a->uiHeaderLen + uint64_t(headerCount) * a->uiRecordLen + 1)
        << "file size against the header's count";
    EXPECT_EQ(bytes.back(), 0x1A);

    std::vector<StoredRecord> records;
    for (uint32_t n = 1; n <= a->ulRecCount; ++n) {
        if (zt::call<DBFM_ULONG>(t, SLOT_GOTO, uint32_t(n)) != 0) {
            ADD_FAILURE() << "record " << n << " cannot be reached";
            break;
        }
        std::string name = zt::getString(t, kName);
        // A name of only spaces gives npos, and npos + 1 wraps to 0, so erase empties it.
        name.erase(name.find_last_not_of(' ') + 1);
        const double worker = zt::getNumber(t, kWorker);
        records.push_back({name, int(std::lround(worker)), zt::getString(t, kNote)});
    }
    zt::closeArea(t);

    // The command-line tool's own check, where it is built, reads the files independently.
    const std::string tool = zt::buildPath("zdbf");
    if (std::filesystem::exists(tool)) {
        const zt::CommandResult check =
            zt::runCommand(zt::shellQuote(tool) + " check " + zt::shellQuote(path));
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
    return records;
}

}  // namespace conc
