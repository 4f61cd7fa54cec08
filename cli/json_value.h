// A field's export text as a JSON value: numbers as numbers, logicals as booleans, blanks as
// null.
#ifndef ZEPHDBF_CLI_JSON_VALUE_H
#define ZEPHDBF_CLI_JSON_VALUE_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "zephdbf/zephdbf.hpp"

namespace zdbf {

inline nlohmann::ordered_json jsonValue(const zephdbf::FieldDef& f,
                                        const std::optional<std::string>& text) {
    if (!text) return nullptr;
    if (f.type == 'N' || f.type == 'F') return nlohmann::ordered_json::parse(*text);
    if (f.type == 'L') return *text == "true";
    return *text;
}

}  // namespace zdbf

#endif
