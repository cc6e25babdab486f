/*
 * Tests Fen amounts, integers of hundredths of a yuan ("12" is 1200). ParseFen turns text into Fen
 * with rounding done on the text itself, and refuses malformed or out-of-range input. FormatFen
 * and PlainFen write amounts, and CapitalsOf spells them out. The tests show sums of parsed
 * amounts stay exact where double sums do not.
 */
#include "foundation/Helpers.h"
#include "values/Money.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace kvnt {
namespace {

struct ParseCase {
    const char* text;
    // std::nullopt marks text ParseFen must refuse.
    std::optional<Fen> fen;
};

TEST(MoneyTest, ParsesAmountTextsExactly)
{
    const ParseCase cases[] = {
        {"12", 1200},
        {"12.5", 1250},
        {"12.05", 1205},
        {".5", 50},
        {"7.", 700},
        {"  -3.20 ", -320},
        {"+0.01", 1},
        // Further decimals round half away from zero on the text, never through a double.
        {"1.005", 101},
        {"1.00499999", 100},
        {"12.345000000000001", 1235},
        {"-0.005", -1},
        {"-0.00", 0},
        {"1000000000000000", 100000000000000000},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"abc", std::nullopt},
        {"1,000.00", std::nullopt},
        {"1 000", std::nullopt},
        {"1e5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"--1", std::nullopt},
        {"0x10", std::nullopt},
        {"10000000000000000", std::nullopt},  // beyond 10^15 yuan
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(ParseFen(c.text), c.fen) << '"' << c.text << '"';
    // Unparsable text gives 0.
    EXPECT_EQ(FenOrZero("not an amount"), 0);
}

TEST(MoneyTest, SumsOfTypedAmountsCompareExactly)
{
    // 10 + 20 equals 30 exactly as integers.
    EXPECT_EQ(*ParseFen("0.1") + *ParseFen("0.2"), *ParseFen("0.3"));
    EXPECT_NE(0.1 + 0.2, 0.3);  // what the double sum would have done
    Fen sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += *ParseFen("0.1");
    EXPECT_EQ(sum, 100);
    // FenOfYuan gives 30 even though the double sum is not exactly 0.3.
    EXPECT_EQ(FenOfYuan(0.1 + 0.2), 30);
    EXPECT_EQ(FenOfYuan(1.005), 101);  // as the two-decimal text shows it
}

TEST(MoneyTest, FormatsAsTheScreenAndThePacketsWriteAmounts)
{
    const struct {
        Fen fen;
        const char* formatted;
        const char* plain;
    } cases[] = {
        {0, "0.00", "0.00"},       {1, " 0.01", "0.01"},           {100, " 1.00", "1.00"},
        {-50, "-0.50", "-0.50"},   {12345, "123.45", "123.45"},    {-123456789, "-1234567.89", "-1234567.89"},
        {100000000000000000, "1000000000000000.00", "1000000000000000.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFen(c.fen), c.formatted) << c.fen;
        EXPECT_EQ(PlainFen(c.fen), c.plain) << c.fen;
        // Every plain text parses back to the same Fen.
        EXPECT_EQ(ParseFen(PlainFen(c.fen)), c.fen);
    }
    // The same text printf gives for the yuan wherever the double is exact enough.
    for (Fen fen : {Fen{1}, Fen{99}, Fen{100}, Fen{-7}, Fen{123456}}) {
        char printed[32];
        // Dividing by 100 in double stays exact enough for these small amounts.
        std::snprintf(printed, sizeof printed, "%5.2f", static_cast<double>(fen) / 100);
        EXPECT_EQ(FormatFen(fen), printed);
    }
}

TEST(MoneyTest, CapitalsAreThoseOfTheExactAmount)
{
    EXPECT_EQ(CapitalsOf(*ParseFen("0.1") + *ParseFen("0.2")), "零元叁角整");
    EXPECT_EQ(CapitalsOf(12345), "壹佰贰拾叁元肆角伍分");
    EXPECT_EQ(CapitalsOf(1000), "壹拾元整");
    EXPECT_EQ(CapitalsOf(999999999999), "玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分");
}

} // namespace
} // namespace kvnt
