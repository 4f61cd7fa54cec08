/*
 * Judges a pack from two facts: the change mark in the table's header and a journal file beside
 * the table. Together they mean a pack that waits for completion, the mark alone a change without
 * a journal, the journal alone a leftover. Completion is left to the driver's exclusive open, and
 * whether the journal is gone afterwards tells if it did the work.
 */
#include "cli/check_pack.h"

#include "table/format/file_names.h"

namespace zdbf::check {
namespace fmt = dbf::format;
namespace {

bool journalBeside(const std::string& table) {
    return isFile(fmt::packJournalName(table));
}

// Reads the mark straight from the file, as no scan exists yet when a repair starts. The handle
// closes on return, so it does not stand in the way of the exclusive open that follows. An empty
// file counts as unmarked.
bool markedInFile(const std::string& table) {
    const HostFile file(table, Access::Read);
    const std::vector<uint8_t> mark = file.read(fmt::kHdrChangeUnderway, 1);
    return !mark.empty() && mark[0] == fmt::kChangeUnderway;
}

}  // namespace

bool packPending(const std::string& table, const TableScan& scan) {
    return scan.changeUnderway && journalBeside(table);
}

void reportPackState(const std::string& table, const TableScan& scan, Report& report) {
    const bool journal = journalBeside(table);
    if (scan.changeUnderway && journal) {
        report.problem(table,
                       "a pack was interrupted: 'zdbf pack' or 'zdbf check --repair' "
                       "completes it, each record once");
    } else if (scan.changeUnderway) {
        report.problem(table,
                       "header byte 14 marks a change that was cut short, and no pack "
                       "journal is there to complete it (another program's transaction, "
                       "or a pack of an older zdbf): records may stand twice; a full "
                       "'zdbf pack' clears the mark");
    } else if (journal) {
        report.note(table, "the journal of a pack that ended, " + fmt::packJournalName(table) +
                               ", is still there: the next exclusive open removes it");
    }
}

bool completeInterruptedPack(Session& s, const std::string& table, Report& report) {
    if (!journalBeside(table)) return true;
    // Taken before the open, because afterwards it decides whether a failure matters and which
    // change is reported.
    const bool marked = markedInFile(table);
    zephdbf::OpenOptions exclusive;
    exclusive.codePage = s.globals().codePage;
    try {
        s.runtime().open(table, exclusive);
    } catch (const zephdbf::Error& e) {
        if (!marked) return true;  // a journal left over: the scan notes it
        report.problem(table, std::string("the interrupted pack cannot be completed: ") + e.what());
        return false;
    }
    if (journalBeside(table)) return true;  // not this table's pack: the scan reports the mark
    report.change(table, marked ? "the interrupted pack was completed"
                                : "the journal of a pack that ended was removed");
    return true;
}

}  // namespace zdbf::check
