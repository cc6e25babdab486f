/*
 * Tests date and digit text helpers. IsDayText and IsMonthText accept only dashed ASCII shapes
 * with a real month and a day from 01 to 31. DashedDate and CompactDate add or remove dashes,
 * ParseDay checks real calendar days, and AllDigits and DigitsOfLength count only ASCII digits.
 */
#include "values/DateText.h"
#include "values/Digits.h"

#include <gtest/gtest.h>

namespace kvnt {
namespace {

TEST(DateTextTest, DaysAndMonthsAreTheirShapeWithAMonthAndADayThatCanBe)
{
    const struct {
        const char* text;
        bool day, month;
    } cases[] = {
        {"2026-12-12", true, false}, {"2026-01-31", true, false}, {"2026-12", false, true},
        {"2026-13-01", false, false}, {"2026-00-10", false, false}, {"2026-12-32", false, false},
        {"2026-12-00", false, false}, {"2026-13", false, false},   {"20261212", false, false},
        {"2026/12/12", false, false}, {"2026-1-12", false, false}, {"２026-12-12", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsDayText(c.text), c.day);
        EXPECT_EQ(IsMonthText(c.text), c.month);
    }
}

TEST(DateTextTest, DatesTravelWithAndWithoutTheirDashes)
{
    EXPECT_EQ(CompactDate("2026-12-12"), "20261212");
    EXPECT_EQ(DashedDate("20261212"), "2026-12-12");
    // Dashes go after the fourth and sixth character whatever the length: "202612" gives
    // "2026-12-" and an empty text gives "--".
    EXPECT_EQ(DashedDate("202612"), "2026-12-");
    EXPECT_EQ(DashedDate(""), "--");
    // A scanned date of other characters is cut between characters, never inside one.
    EXPECT_EQ(DashedDate("２０２6年1月1"), "２０２6-年1-月1");
    // Real calendar days only, with or without dashes.
    EXPECT_EQ(DayText(*ParseDay("20240229")), "2024-02-29");
    EXPECT_EQ(DayText(*ParseDay("2026-12-31")), "2026-12-31");
    for (const char* wrong : {"20250229", "2026-02-30", "2026-1231", "2026123", "２０２６1231"})
        EXPECT_FALSE(ParseDay(wrong).has_value()) << wrong;
    EXPECT_EQ(DateDigits("2026-12-12"), DateDigits("20261212"));
    EXPECT_EQ(DateDigits("2026年12月12日"), "20261212");
}

TEST(DigitsTest, OnlyAsciiDigitsCount)
{
    EXPECT_TRUE(AllDigits("0123456789"));
    EXPECT_FALSE(AllDigits(""));
    EXPECT_FALSE(AllDigits("12 3"));
    EXPECT_FALSE(AllDigits("１２"));
    // The length must match exactly: seven digits fail a check for eight.
    EXPECT_TRUE(DigitsOfLength("00000001", 8));
    EXPECT_FALSE(DigitsOfLength("0000001", 8));
}

} // namespace
} // namespace kvnt
