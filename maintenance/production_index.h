// Other software keeps an index file for a table whose header flags a production index. This
// driver neither reads nor keeps that file, so a change that adds or moves records leaves it
// behind the table: the change goes on, with a warning that says so.
#ifndef ZEPHDBF_MAINTENANCE_PRODUCTION_INDEX_H
#define ZEPHDBF_MAINTENANCE_PRODUCTION_INDEX_H

#include "driver/internal.h"

namespace dbf {

enum class IndexChange { Append, Pack, Sort };

// Warns through the host's reports when the table flags a production index; appends warn
// once for each work area.
void warnIndexNotKept(DBFAREA* a, IndexChange change);

}  // namespace dbf

#endif
