// Base64 (RFC 4648, with padding): how export shows the bytes of blob fields as text.
#ifndef ZEPHDBF_CLI_BASE64_H
#define ZEPHDBF_CLI_BASE64_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zdbf {

std::string base64Encode(const uint8_t* bytes, size_t n);
// The bytes of base64 text; nullopt for text that is not base64 (padding may be left out).
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace zdbf

#endif
