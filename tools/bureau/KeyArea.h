#pragma once
#include <string>

namespace kvnt::bureau {

// The area of a key's electronic invoice codes (key item "7"): the office code's area digits.
inline std::string KeyAreaOf(const std::string& officeCode)
{
    return officeCode.size() > 4 ? officeCode.substr(1, 4) : officeCode;
}

} // namespace kvnt::bureau
