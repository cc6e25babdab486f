#pragma once
#include <string>

namespace kvnt::bureau {

// Network passwords are kept only as "pbkdf2-sha256$ITERATIONS$SALTHEX$HASHHEX".
class PasswordHash {
public:
    static std::string Make(const std::string& password);
    // False also for a stored text that is not in the format above.
    static bool Matches(const std::string& password, const std::string& stored);
};

} // namespace kvnt::bureau
