#pragma once
#include "SqlConnection.h"

#include <cstdint>
#include <string>

namespace kvnt::bureau {

struct ThrottleSettings {
    std::int64_t attempts = 10;      // failed logins of a user in a row that lock it
    std::int64_t lockSeconds = 900;  // how long a lock holds; a failure is forgotten this long after
};

// Failed logins, per user and per client address, kept in the database (times in milliseconds)
// so that every bureau process sees them. After the third failure in a row a user's next try must wait, one second
// and twice as long after each further failure; `attempts` failures lock the user for
// `lockSeconds`, and five times as many failures from one address lock every login from there.
// Meanwhile even the right password is refused as a wrong one. A login that succeeds clears the
// user's count; counts age out `lockSeconds` after their last failure.
class LoginThrottle {
public:
    LoginThrottle(SqlConnection& db, const ThrottleSettings& settings) : db_(db), settings_(settings) {}

    // Whether a login of the user (an account name) from the address may be tried now.
    bool Admits(const std::string& user, const std::string& address);
    // A wrong password; user "": a login of nobody the bureau knows, counted for the address only.
    void Failed(const std::string& user, const std::string& address);
    // After Admits: clears the user's count, when it had one.
    void Succeeded(const std::string& user);

private:
    void Count(const std::string& subject, std::int64_t attempts);
    std::int64_t LockMs() const { return settings_.lockSeconds * 1000; }

    SqlConnection& db_;
    ThrottleSettings settings_;
    bool userCounted_ = false;
};

} // namespace kvnt::bureau
