/*
 * Converts between calendar days and the bureau's date text, accepting dashed or compact input and
 * always writing the dashed form.
 */
#include "BureauDate.h"

#include <cstdio>

namespace kvnt::bureau {

std::optional<std::chrono::sys_days> ParseDay(const std::string& text)
{
    std::string digits = text;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-')
        digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
    // The digit check runs before std::stoi, so stoi never sees a sign or a letter; "2024-1-05"
    // has nine characters and fails here.
    if (digits.size() != 8 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year{std::stoi(digits.substr(0, 4))},
                                          std::chrono::month{static_cast<unsigned>(std::stoi(digits.substr(4, 2)))},
                                          std::chrono::day{static_cast<unsigned>(std::stoi(digits.substr(6, 2)))}};
    // Rejects impossible days such as 20230230, which pass the digit check.
    if (!day.ok())
        return std::nullopt;
    return std::chrono::sys_days{day};
}

std::string DayText(std::chrono::sys_days day)
{
    const std::chrono::year_month_day d{day};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return text;
}

} // namespace kvnt::bureau
