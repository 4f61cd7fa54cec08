// Export's JSON text written straight into the output buffer: the same bytes as dumping
// jsonValue() of each field into an object, without building one for every record, except
// for numbers a double cannot hold (more than 15 significant digits): those keep every digit.
#ifndef ZEPHDBF_CLI_JSON_RECORD_H
#define ZEPHDBF_CLI_JSON_RECORD_H

#include <optional>
#include <string>
#include <string_view>

#include "zephdbf/zephdbf.hpp"

namespace zdbf {

// Appends a JSON string: quoted and escaped as the JSON library writes it.
void appendJsonString(std::string& out, std::string_view utf8);
// Appends the JSON of a field's export text: null, a number, true or false, or a string.
void appendJsonValue(std::string& out, const zephdbf::FieldDef& f,
                     std::optional<std::string_view> text);

}  // namespace zdbf

#endif
