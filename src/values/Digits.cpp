/*
 * ASCII digit checks. AllDigits refuses an empty text, while DigitsOfLength with a count of 0
 * accepts one.
 */
#include "values/Digits.h"

namespace kvnt {

bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool DigitsOfLength(std::string_view text, std::size_t count)
{
    return text.size() == count && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace kvnt
