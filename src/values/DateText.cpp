/*
 * Checks, converts and parses date texts. The Is checks test only shape and number ranges, while
 * ParseDay also checks the calendar: IsDayText accepts "2026-02-31" but ParseDay refuses it.
 */
#include "values/DateText.h"

#include "foundation/Helpers.h"
#include "values/Digits.h"

#include <cstdio>

namespace kvnt {
namespace {

bool InRange(std::string_view twoDigits, int low, int high)
{
    // The callers have already checked that both characters are digits; "07" reads as 7.
    const int value = (twoDigits[0] - '0') * 10 + (twoDigits[1] - '0');
    return value >= low && value <= high;
}

} // namespace

bool IsMonthText(std::string_view text)
{
    return text.size() == 7 && DigitsOfLength(text.substr(0, 4), 4) && text[4] == '-' &&
           DigitsOfLength(text.substr(5, 2), 2) && InRange(text.substr(5, 2), 1, 12);
}

bool IsDayText(std::string_view text)
{
    // The first seven characters are checked as a month, so the 01-12 month range applies to days
    // as well.
    return text.size() == 10 && IsMonthText(text.substr(0, 7)) && text[7] == '-' &&
           DigitsOfLength(text.substr(8, 2), 2) && InRange(text.substr(8, 2), 1, 31);
}

std::string CompactDate(std::string_view date)
{
    // Drops only dashes; any other character stays in the result.
    std::string out;
    for (char c : date)
        if (c != '-')
            out += c;
    return out;
}

std::string DateDigits(std::string_view date)
{
    // Keeps ASCII digits alone, so "2026-12-12" and "20261212" both give "20261212".
    std::string out;
    for (char c : date)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

std::string DashedDate(std::string_view date8)
{
    // By characters: a scanned date may hold other characters than digits, none is cut in two.
    const std::string text(date8);
    return CharSlice(text, 0, 4) + "-" + CharSlice(text, 4, 2) + "-" + CharSlice(text, 6, 2);
}

std::optional<std::chrono::sys_days> ParseDay(std::string_view text)
{
    // Dashes are removed only at positions 4 and 7 of a ten-character text. Any other text must
    // already be eight digits, so "2026/12/12" gives nothing.
    const bool dashed = text.size() == 10 && text[4] == '-' && text[7] == '-';
    const std::string digits = dashed ? CompactDate(text) : std::string(text);
    if (!DigitsOfLength(digits, 8))
        return std::nullopt;
    auto number = [&](std::size_t from, std::size_t count) {
        unsigned value = 0;
        for (char c : digits.substr(from, count))
            value = value * 10 + static_cast<unsigned>(c - '0');
        return value;
    };
    const std::chrono::year_month_day day{std::chrono::year{static_cast<int>(number(0, 4))},
                                          std::chrono::month{number(4, 2)}, std::chrono::day{number(6, 2)}};
    // ok() rejects day 31 of a thirty-day month, 29 February outside leap years, and month or day
    // 00.
    if (!day.ok())
        return std::nullopt;
    return std::chrono::sys_days{day};
}

std::string DayText(std::chrono::sys_days day)
{
    const std::chrono::year_month_day d{day};
    // Sixteen bytes hold the widest year chrono allows, "-32767", plus "-mm-dd" and the
    // terminator; %04d pads years below 1000.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return text;
}

} // namespace kvnt
