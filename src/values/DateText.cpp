#include "values/DateText.h"

#include "values/Digits.h"

namespace kvnt {
namespace {

bool InRange(std::string_view twoDigits, int low, int high)
{
    const int value = (twoDigits[0] - '0') * 10 + (twoDigits[1] - '0');
    return value >= low && value <= high;
}

// Whatever of the text lies at `from`, at most `count` characters.
std::string_view Part(std::string_view text, std::size_t from, std::size_t count)
{
    return from < text.size() ? text.substr(from, count) : std::string_view();
}

} // namespace

bool IsMonthText(std::string_view text)
{
    return text.size() == 7 && DigitsOfLength(text.substr(0, 4), 4) && text[4] == '-' &&
           DigitsOfLength(text.substr(5, 2), 2) && InRange(text.substr(5, 2), 1, 12);
}

bool IsDayText(std::string_view text)
{
    return text.size() == 10 && IsMonthText(text.substr(0, 7)) && text[7] == '-' &&
           DigitsOfLength(text.substr(8, 2), 2) && InRange(text.substr(8, 2), 1, 31);
}

std::string CompactDate(std::string_view date)
{
    std::string out;
    for (char c : date)
        if (c != '-')
            out += c;
    return out;
}

std::string DateDigits(std::string_view date)
{
    std::string out;
    for (char c : date)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

std::string DashedDate(std::string_view date8)
{
    return std::string(Part(date8, 0, 4)) + "-" + std::string(Part(date8, 4, 2)) + "-" + std::string(Part(date8, 6, 2));
}

} // namespace kvnt
