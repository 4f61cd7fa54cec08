// JSON objects as the rows of an import: one object a line (jsonl), or one array of objects
// (json). They are turned into CSV that the import reads as it reads any CSV file, so that both
// take the same checks and passes.
#ifndef ZEPHDBF_CLI_JSON_ROWS_H
#define ZEPHDBF_CLI_JSON_ROWS_H

#include <istream>
#include <ostream>
#include <string>

namespace zdbf {

// Writes the objects of `in` to `out` as CSV: a header row of every key in the order keys
// first appear (keys that differ only in case are one column), then one row per object, in
// order, empty where an object lacks a key. Values: strings as they are, numbers as written
// (never through binary floating point), true/false, null empty. Memory stays bounded: the
// rows wait in a temporary file until every key is known. Throws std::runtime_error naming
// `source` and the row for input that is not JSON or not objects of plain values.
void jsonObjectsAsCsv(std::istream& in, bool oneArray, const std::string& source,
                      std::ostream& out);

}  // namespace zdbf

#endif
