// The k-way merge of sorted runs. Runs are given in their order of arrival; among records
// with equal keys the one of the earlier run comes first, so the merge keeps the sort stable.
#ifndef ZEPHDBF_HOST_SORT_MERGE_H
#define ZEPHDBF_HOST_SORT_MERGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/sort/run_file.h"
#include "host/sort/sort_keys.h"

namespace zrt::sort {

// Receives each record in order; a non-zero answer ends the merge with that answer.
using RecordSink = std::function<int32_t(const uint8_t* record)>;

// Merges the runs of file into sink, reading each run through a buffer of bufferBytes.
// Returns 0, the sink's non-zero answer, or -1 when the file cannot be read.
int32_t mergeRuns(const RunFile& file, const std::vector<Run>& runs, uint32_t recordLen,
                  const KeyEncoder& keys, size_t bufferBytes, const RecordSink& sink);

}  // namespace zrt::sort

#endif
