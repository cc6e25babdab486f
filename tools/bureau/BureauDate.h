#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace kvnt::bureau {

// A real calendar date written "yyyy-mm-dd" or "yyyymmdd"; nothing for any other text.
std::optional<std::chrono::sys_days> ParseDay(const std::string& text);
// "yyyy-mm-dd"
std::string DayText(std::chrono::sys_days day);

} // namespace kvnt::bureau
