// CSV from arbitrary bytes: every record read and every value checked against a field of
// each type, as import does before it writes.
#include <sstream>

#include "cli/csv.h"
#include "cli/field_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    zdbf::CsvReader reader(in);
    const zephdbf::FieldDef fields[] = {
        {"C", 'C', 5, 0, 1}, {"N", 'N', 6, 2, 6}, {"D", 'D', 8, 0, 12}, {"L", 'L', 1, 0, 20}};
    try {
        std::vector<std::string> record;
        while (reader.next(record)) {
            for (size_t i = 0; i < record.size(); ++i) {
                try {
                    zdbf::parseFieldText(fields[i % 4], record[i], 1252, false, true);
                } catch (const zdbf::ValueError&) {
                }
            }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
