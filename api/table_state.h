// What a Table holds: its work area, its structure and the callables the host calls back.
#ifndef ZEPHDBF_API_TABLE_STATE_H
#define ZEPHDBF_API_TABLE_STATE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/dbf.h"
#include "zephdbf/zephdbf.hpp"

namespace zephdbf {

struct Table::State {
    AREA* area = nullptr;
    std::string path;
    std::vector<FieldDef> fields;
    uint32_t codePage = 1252;
    Table* self = nullptr;  // the Table that owns this state, for call-backs
    Predicate filter;
    DBFCONDITION filterCondition{};
    // The relations this table is the parent of: the key's cargo (this state, the key).
    std::vector<std::unique_ptr<std::pair<State*, std::function<uint32_t(Table&)>>>> relations;
};

// Throws the work area's last error (or `what` when the area reported none).
[[noreturn]] void throwAreaError(AREA* area, const std::string& what);
// Checks a method's result.
inline void check(AREA* area, int32_t result, const char* what) {
    if (result != 0) throwAreaError(area, what);
}

// The code page of a table's text: the one asked for, else the language byte's.
uint32_t codePageOfLanguageByte(uint8_t languageByte);
// The language byte the driver writes for a code page (0 when none).
uint8_t languageByteOfCodePage(uint32_t codePage);

}  // namespace zephdbf

#endif
