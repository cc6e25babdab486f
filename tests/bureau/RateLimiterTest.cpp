#include "RateLimiter.h"

#include <gtest/gtest.h>

namespace kvnt::bureau {
namespace {

using std::chrono::seconds;
const RateLimiter::Clock::time_point Start{};

int AllowedNow(RateLimiter& limiter, const std::string& address, RateLimiter::Clock::time_point at, int tries)
{
    int allowed = 0;
    for (int i = 0; i < tries; ++i)
        allowed += limiter.Allow(address, at) ? 1 : 0;
    return allowed;
}

TEST(RateLimiterTest, AnAddressGetsItsBurstThenOneAttemptPerRefill)
{
    RateLimiter limiter(3, seconds(6), 100);
    EXPECT_EQ(AllowedNow(limiter, "10.0.0.1", Start, 5), 3);
    EXPECT_FALSE(limiter.Allow("10.0.0.1", Start + seconds(5)));
    EXPECT_TRUE(limiter.Allow("10.0.0.1", Start + seconds(6)));
    EXPECT_FALSE(limiter.Allow("10.0.0.1", Start + seconds(7)));
    // Another address has a bucket of its own.
    EXPECT_EQ(AllowedNow(limiter, "10.0.0.2", Start + seconds(7), 5), 3);
    // A long pause fills the bucket up to its burst, no further.
    EXPECT_EQ(AllowedNow(limiter, "10.0.0.1", Start + seconds(600), 5), 3);
}

TEST(RateLimiterTest, NewAddressesCannotGrowTheBucketsBeyondTheirNumber)
{
    RateLimiter limiter(2, seconds(10), 2);
    EXPECT_TRUE(limiter.Allow("a", Start));
    EXPECT_TRUE(limiter.Allow("b", Start));
    EXPECT_FALSE(limiter.Allow("c", Start + seconds(1)));  // both buckets still in use
    EXPECT_TRUE(limiter.Allow("a", Start + seconds(1)));   // known addresses go on
    // Once a bucket has filled up again it makes room.
    EXPECT_TRUE(limiter.Allow("c", Start + seconds(10)));
    EXPECT_FALSE(limiter.Allow("d", Start + seconds(11)));
}

} // namespace
} // namespace kvnt::bureau
