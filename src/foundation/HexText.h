#pragma once
#include <optional>
#include <string>

namespace kvnt {

// Bytes as lower-case hexadecimal text and back; FromHex answers nothing for a text of odd
// length or with a character that is no hexadecimal digit.
std::string ToHex(const std::string& bytes);
std::optional<std::string> FromHex(const std::string& hex);

} // namespace kvnt
