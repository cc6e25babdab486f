#pragma once
#include <string>

namespace kvnt {

// Passwords are kept only as "pbkdf2-sha256$ITERATIONS$SALTHEX$HASHHEX" (the bureau's accounts,
// the software tax key).
class PasswordHash {
public:
    static std::string Make(const std::string& password);
    // False also for a stored text that is not in the format above, or that asks for more
    // iterations than any text this program makes (a damaged file must not hang a check).
    static bool Matches(const std::string& password, const std::string& stored);
};

} // namespace kvnt
