/*
 * Throttles logins through the login_failures table, one row per subject ("user:" or "address:"
 * plus the name), so every process on the database shares the counts. Admits reads both rows and
 * refuses while either is locked, or while the user's back-off since its last failure is still
 * running. Failed counts both subjects, the address with five times the user's limit. Succeeded
 * clears the user's row only when the preceding Admits on the same object found one.
 */
#include "LoginThrottle.h"

#include <algorithm>
#include <chrono>

namespace kvnt::bureau {
namespace {

constexpr std::int64_t FreeTries = 3;
constexpr std::int64_t AddressFactor = 5;

// Milliseconds: a delay of one second must not shrink to a moment when the second turns.
std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string UserSubject(const std::string& user)
{
    return "user:" + user;
}

std::string AddressSubject(const std::string& address)
{
    return "address:" + address;
}

// Milliseconds a user must wait after `failures` failures in a row.
std::int64_t Delay(std::int64_t failures, std::int64_t cap)
{
    if (failures < FreeTries)
        return 0;
    // From the third failure on, the delay doubles: 3 failures give 1000 ms, 4 give 2000, 5 give
    // 4000. The shift stops at 30 and the result at cap.
    return std::min<std::int64_t>(1000 * (std::int64_t{1} << std::min<std::int64_t>(failures - FreeTries, 30)), cap);
}

} // namespace

bool LoginThrottle::Admits(const std::string& user, const std::string& address)
{
    const std::int64_t now = Now();
    userCounted_ = false;
    for (const StoreRow& r : db_.Query("SELECT * FROM login_failures WHERE subject IN (:u, :a)",
                                       {{":u", UserSubject(user)}, {":a", AddressSubject(address)}})) {
        if (r.Integer("locked_until") > now)
            return false;
        if (r.Text("subject") != UserSubject(user))
            continue;
        userCounted_ = true;
        const std::int64_t last = r.Integer("last_failure");
        // The back-off applies only within LockMs of the last failure, the same age at which Count
        // restarts a count.
        if (now - last < LockMs() && now < last + Delay(r.Integer("failures"), LockMs()))
            return false;
    }
    return true;
}

void LoginThrottle::Failed(const std::string& user, const std::string& address)
{
    if (!user.empty())
        Count(UserSubject(user), settings_.attempts);
    Count(AddressSubject(address), settings_.attempts * AddressFactor);
}

void LoginThrottle::Succeeded(const std::string& user)
{
    if (userCounted_)
        db_.Exec("DELETE FROM login_failures WHERE subject = :u", {{":u", UserSubject(user)}});
}

// One statement, so that failures counted by processes at once all count.
void LoginThrottle::Count(const std::string& subject, std::int64_t attempts)
{
    const std::int64_t now = Now();
    // A count whose last failure is older than LockMs restarts at 1. Reaching the limit sets
    // locked_until to now plus LockMs; otherwise an existing lock is kept.
    db_.Exec("INSERT INTO login_failures (subject, failures, last_failure, locked_until)"
             " VALUES (:s, 1, :now, CASE WHEN 1 >= :limit THEN :until ELSE 0 END)"
             " ON CONFLICT (subject) DO UPDATE SET"
             " failures = CASE WHEN login_failures.last_failure < :aged THEN 1 ELSE login_failures.failures + 1 END,"
             " locked_until = CASE WHEN (CASE WHEN login_failures.last_failure < :aged THEN 1"
             " ELSE login_failures.failures + 1 END) >= :limit THEN :until ELSE login_failures.locked_until END,"
             " last_failure = :now",
             {{":s", subject}, {":now", now}, {":limit", attempts}, {":until", now + LockMs()},
              {":aged", now - LockMs()}});
}

} // namespace kvnt::bureau
