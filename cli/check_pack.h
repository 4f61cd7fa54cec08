// A pack cut short, as check sees it: header byte 14 marks a pack under way and the pack's
// journal beside the table holds what the driver needs to complete it.
#ifndef ZEPHDBF_CLI_CHECK_PACK_H
#define ZEPHDBF_CLI_CHECK_PACK_H

#include <string>

#include "cli/check_report.h"
#include "cli/check_table.h"
#include "cli/commands.h"

namespace zdbf::check {

// Whether the table waits for the driver to complete an interrupted pack.
bool packPending(const std::string& table, const TableScan& scan);

// Reports the mark of byte 14 and a pack journal beside the table.
void reportPackState(const std::string& table, const TableScan& scan, Report& report);

// Lets the driver complete an interrupted pack (or remove the journal of one that ended) by
// opening the table for exclusive use. False when a pack waits and the driver could not
// complete it: the table must then be left as it is.
bool completeInterruptedPack(Session& s, const std::string& table, Report& report);

}  // namespace zdbf::check

#endif
