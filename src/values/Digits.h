#pragma once
#include <cstddef>
#include <string_view>

namespace kvnt {

// Texts of the ASCII digits 0-9 alone, as numbers, codes and dates travel (never the locale's
// digits).
bool AllDigits(std::string_view text);  // at least one
bool DigitsOfLength(std::string_view text, std::size_t count);

} // namespace kvnt
