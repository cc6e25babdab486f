/*
 * Keeps, per address, the moment its bucket is full again. Each allowed attempt pushes that moment
 * one refill later, and attempts stop once it lies more than `slack_` beyond now.
 */
#include "RateLimiter.h"

#include <algorithm>

namespace kvnt::bureau {

RateLimiter::RateLimiter(int burst, Clock::duration refill, std::size_t addresses)
    : refill_(refill), slack_(refill * (burst - 1)), addresses_(addresses)
{
}

bool RateLimiter::Allow(const std::string& address, Clock::time_point now)
{
    const std::lock_guard lock(mutex_);
    auto it = full_.find(address);
    if (it == full_.end()) {
        // Buckets whose full moment has passed hold nothing a fresh entry would not, so they are
        // dropped first, and only when the table has reached its cap.
        if (full_.size() >= addresses_)
            std::erase_if(full_, [now](const auto& bucket) { return bucket.second <= now; });
        if (full_.size() >= addresses_)
            return false;
        it = full_.emplace(address, now).first;
    }
    const Clock::time_point from = std::max(it->second, now);
    // With burst 3 and refill 10 s, slack is 20 s. A new address is allowed at 0, 10 and 20 s
    // ahead, and the fourth attempt, at 30 s ahead, is refused.
    if (from - now > slack_)
        return false;
    it->second = from + refill_;
    return true;
}

} // namespace kvnt::bureau
