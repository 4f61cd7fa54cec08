/*
 * Tests the header's production index flag and, when it is set, picks the text for the kind of
 * change and reports it through dbfAssert. Nothing is returned, so the caller's append, pack or
 * sort goes on either way.
 */
#include "maintenance/production_index.h"

#include "table/format.h"

namespace dbf {

void warnIndexNotKept(DBFAREA* a, IndexChange change) {
    if ((a->dbHeader[format::kHdrTableFlags] & format::kTableFlagProductionIndex) == 0) return;
    const char* message = nullptr;
    switch (change) {
        case IndexChange::Append:
            // Set before the report, the flag lets a run of 1000 appends in one work area warn at
            // the first only; packs and sorts do not look at it.
            if (a->fIndexWarned) return;
            a->fIndexWarned = 1;
            message =
                "the table has a production index file of other software (header byte 28), "
                "which is not kept: the records appended are missing from it; rebuild the "
                "index in that software";
            break;
        case IndexChange::Pack:
            message =
                "the table has a production index file of other software (header byte 28), "
                "which is not kept: after the pack it points at the wrong records; rebuild the "
                "index in that software";
            break;
        case IndexChange::Sort:
            message =
                "the table has a production index file of other software (header byte 28), "
                "which is not kept: the sorted table gets no index";
            break;
    }
    dbfAssert("the production index is kept", message, __LINE__);
}

}  // namespace dbf
