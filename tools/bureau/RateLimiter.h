#pragma once
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace kvnt::bureau {

// A small bucket of attempts per address: `burst` at once, one more every `refill`. Safe to use
// from several threads.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // At most `addresses` buckets are kept: when that many addresses are busy at once, a new
    // address waits until a bucket has filled up again, so that no stream of addresses can grow
    // the memory the buckets take.
    RateLimiter(int burst, Clock::duration refill, std::size_t addresses);

    // True when the address may make one more attempt now (and takes it from its bucket).
    bool Allow(const std::string& address, Clock::time_point now);

private:
    const Clock::duration refill_;
    const Clock::duration slack_;  // how far ahead of now a bucket may have been drawn
    const std::size_t addresses_;
    std::mutex mutex_;
    // Per address, when its bucket is full again; counted in whole refills, so exactly.
    std::map<std::string, Clock::time_point> full_;
};

} // namespace kvnt::bureau
