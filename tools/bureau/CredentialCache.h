#pragma once
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kvnt::bureau {

// Passwords that matched their account's stored hash a moment ago, so that the requests of a
// client, each of which carries the password, need not derive PBKDF2 every time. Entries are
// named by an HMAC of the account, the password and the stored hash under a key of this process
// alone: no password is kept, and a password changed in any process changes the stored hash
// that every request reads with its user row, so the old password no longer finds an entry.
// At most Capacity entries, each trusted for Lifetime.
class CredentialCache {
public:
    static constexpr std::size_t Capacity = 10000;
    static constexpr std::chrono::seconds Lifetime{300};

    CredentialCache();
    CredentialCache(const CredentialCache&) = delete;
    CredentialCache& operator=(const CredentialCache&) = delete;

    // Whether `password` matches `stored` (PasswordHash) for the account; PBKDF2 runs, when it
    // must, outside the cache's lock.
    bool Matches(const std::string& account, const std::string& password, const std::string& stored);

private:
    std::string Tag(const std::string& account, const std::string& password, const std::string& stored) const;

    std::string key_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> verified_;
};

} // namespace kvnt::bureau
