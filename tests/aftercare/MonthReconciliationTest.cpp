// Which printed numbers a month's reconciliation asks the bureau about.
#include "aftercare/MonthReconciliation.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kvnt {
namespace {

// Every number from first to last, both included; Range(11, 14) gives 11, 12, 13, 14.
std::vector<std::int64_t> Range(std::int64_t first, std::int64_t last)
{
    std::vector<std::int64_t> numbers(static_cast<std::size_t>(last - first + 1));
    std::iota(numbers.begin(), numbers.end(), first);
    return numbers;
}

TEST(MonthReconciliationTest, AsksTheGapsWhereAnotherComputerMayHaveIssued)
{
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Each case gives the month's numbers issued here, the numbers issued here in other months,
    // the free ranges, and the numbers expected to be asked.
    const struct {
        const char* what;
        std::vector<std::int64_t> month, other;
        Ranges free;
        std::vector<std::int64_t> asked;
    } cases[] = {
        {"issued here alone", {1, 2, 3}, {}, {{4, 50}}, Range(1, 3)},
        {"two more issued elsewhere after the last", {1, 2, 3}, {}, {{6, 50}}, Range(1, 5)},
        {"a gap inside the month", {1, 3}, {}, {{4, 50}}, Range(1, 3)},
        {"after an earlier month's last local number", {13, 14}, {10, 2}, {{15, 50}}, Range(11, 14)},
        {"up to a later month's first local number", {13}, {20, 25}, {{30, 50}}, Range(13, 19)},
        {"the range used up", {49, 50}, {45}, {}, Range(46, 50)},
        {"free numbers inside are left out", {1, 10}, {}, {{3, 5}, {11, 50}}, {1, 2, 6, 7, 8, 9, 10}},
        {"a free range below the month stops nothing above", {20}, {}, {{1, 5}, {30, 40}}, Range(20, 29)},
        {"the next range of the code", {50}, {}, {{201, 250}}, Range(50, 200)},
    };
    // In the last case nothing free lies between 50 and 201, so every number from 50 up to 200,
    // just below the next free range, is asked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NumbersOfMonth(c.month, c.other, c.free), c.asked);
    }
}

} // namespace
} // namespace kvnt
