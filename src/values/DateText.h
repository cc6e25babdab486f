#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Dates as texts: "yyyy-mm-dd" where people and the bureau read them, "yyyymmdd" where the tax key
// and the codes carry them.
namespace kvnt {

// "yyyy-mm-dd" with a month of 01-12 and a day of 01-31.
bool IsDayText(std::string_view text);
// "yyyy-mm" with a month of 01-12.
bool IsMonthText(std::string_view text);

// The date without its dashes: "yyyy-mm-dd" gives "yyyymmdd".
std::string CompactDate(std::string_view date);
// The digits of a date text alone, by which dates written with or without dashes compare.
std::string DateDigits(std::string_view date);
// "yyyymmdd" with the dashes of "yyyy-mm-dd" (a shorter text gives the parts it has), cut by
// characters, not bytes.
std::string DashedDate(std::string_view date8);

// A real calendar date written "yyyy-mm-dd" or "yyyymmdd"; nothing for any other text.
std::optional<std::chrono::sys_days> ParseDay(std::string_view text);
// "yyyy-mm-dd"
std::string DayText(std::chrono::sys_days day);

} // namespace kvnt
