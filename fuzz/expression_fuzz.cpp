// Filter expressions from arbitrary text, parsed against a table with a field of each type
// and evaluated on its record.
#include <memory>
#include <string>

#include "cli/expression.h"
#include "fuzz/fuzz_area.h"

namespace {

zephdbf::Table& table() {
    static zephdbf::Runtime runtime(ZEPHDBF_DRIVER_PATH);
    static zephdbf::Table t = [] {
        std::string path = fuzz::folder() + "/e.dbf";
        std::remove(path.c_str());
        auto created = runtime.create(path, {{"NAME", 'C', 10}, {"QTY", 'N', 8, 2}, {"DAY", 'D'},
                                             {"OK", 'L'}, {"NOTES", 'M'}});
        created.append();
        created.put("NAME", "abc");
        created.put("QTY", 12.5);
        return created;
    }();
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        zdbf::Expression e(text, table());
        e.matches(table());
    } catch (const zdbf::ExpressionError&) {
    } catch (const zephdbf::Error&) {
    }
    return 0;
}
