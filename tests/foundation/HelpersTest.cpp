/*
 * Checks the text helpers: amounts written in Chinese capitals, grouping and zero-padding of
 * codes, month comparison, wrapping remarks into 24-character memo lines, laying out codes with a
 * query code, hex decoding, and small trim, split and count tools. Lengths are counted in
 * characters rather than bytes for UTF-8 text, as the cases with Chinese characters show.
 */
#include "foundation/Helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvnt;

namespace {

struct AmountCase {
    double amount;
    const char* capitals;
};

TEST(AmountInCapitalsTest, WritesAmountsInCapitals)
{
    // Zero alone gives "零" with no 元 or 整; digits past the fen are cut, never rounded (0.999 gives
    // 玖角玖分); 1e15 is still written, while a magnitude of 1e16 or more gives the out-of-range text
    // with 整 after it.
    const AmountCase cases[] = {
        {0, "零"},
        {0.5, "零元伍角整"},
        {0.05, "零元零伍分"},
        {10, "壹拾元整"},
        {10.5, "壹拾元伍角整"},
        {3.456, "叁元肆角伍分"},
        {-12, "负壹拾贰元整"},
        {100000, "壹拾万元整"},
        {100000000, "壹亿元整"},
        {1005.5, "壹仟零伍元伍角整"},
        {20010, "贰万零壹拾元整"},
        {100.01, "壹佰元零壹分"},
        {1234.56, "壹仟贰佰叁拾肆元伍角陆分"},
        {100010000, "壹亿零壹万元整"},
        {10000000.5, "壹仟万元伍角整"},
        {0.1 + 0.2, "零元叁角整"},         // fifteen significant digits hide the binary error
        {0.999, "零元玖角玖分"},           // cut, never rounded up
        {0.00001, "零元整"},               // no exponent for tiny amounts
        {1e15, "壹仟万亿元整"},            // nor for large ones
        {-0.5, "负零元伍角整"},
        {1e17, "数据太大，超出范围整"},
        {-1e16, "数据太大，超出范围整"},
    };
    for (const AmountCase& c : cases)
        EXPECT_EQ(AmountInCapitals(c.amount), c.capitals) << c.amount;
}

TEST(GroupByTest, CutsIntoGroupsWithTrailingBlankOnExactMultiple)
{
    // A blank follows every full group, so an exact multiple ends in a blank; ten digits give two
    // groups and then "90" with none.
    EXPECT_EQ(GroupBy("12345678", 4), "1234 5678 ");
    EXPECT_EQ(GroupBy("1234567890", 4), "1234 5678 90");
    EXPECT_EQ(GroupBy("12345678901234567890", 4), "1234 5678 9012 3456 7890 ");
    EXPECT_EQ(GroupBy("", 4), "");
    EXPECT_EQ(GroupBy("发票代码号", 2), "发票 代码 号");
}

TEST(PadLeftZerosTest, PadsOrKeepsLastCharacters)
{
    // Short text is padded with zeros on the left; longer text keeps its last characters, so
    // "1234567" to 5 gives "34567".
    EXPECT_EQ(PadLeftZeros("123", 5), "00123");
    EXPECT_EQ(PadLeftZeros("1234567", 5), "34567");
    EXPECT_EQ(PadLeftZeros("", 20), "00000000000000000000");
    EXPECT_EQ(PadLeftZeros("12.50", 20), "00000000000000012.50");
    EXPECT_EQ(PadLeftZeros("123456789012345678901234", 20), "56789012345678901234");
}

TEST(CompareMonthsTest, ComparesYearAndMonth)
{
    // "1" when the first month is earlier, "0" for the same month whatever the day, "2" when
    // either text is empty.
    EXPECT_EQ(CompareMonths("2009-01-31", "2009-02-01"), "1");
    EXPECT_EQ(CompareMonths("2009-01-01", "2009-01-31"), "0");
    EXPECT_EQ(CompareMonths("2008-01-15", "2009-01-15"), "1");
    EXPECT_EQ(CompareMonths("", "2009-01-15"), "2");
    EXPECT_EQ(CompareMonths("2009-01-15", ""), "2");
}

TEST(WrapInto24Test, ShortTextLeavesMemoAlone)
{
    std::vector<std::string> memo{"old"};
    // After trimming, the 23 characters fit one line, so it answers 1 and leaves memo untouched.
    EXPECT_EQ(WrapInto24("  " + std::string(23, 'a') + "  ", memo), 1);
    EXPECT_EQ(memo, std::vector<std::string>{"old"});
}

TEST(WrapInto24Test, CutsIntoLinesOf24Characters)
{
    std::vector<std::string> memo{"old"};
    std::string text;
    for (int i = 0; i < 26; ++i)
        text += "备";
    // 26 characters answer 0 and replace memo with lines of 24 and 2 characters; "old" is gone.
    EXPECT_EQ(WrapInto24(text, memo), 0);
    ASSERT_EQ(memo.size(), 2u);
    EXPECT_EQ(memo[1], "备备");

    EXPECT_EQ(WrapInto24(std::string(48, 'x'), memo), 0);
    // Exactly 48 characters give two full lines and no empty third line.
    EXPECT_EQ(memo, (std::vector<std::string>{std::string(24, 'x'), std::string(24, 'x')}));
}

TEST(WrapInto24Test, KeepsEveryCharacterAndIsStableWhenRepeated)
{
    const std::string remark = "   " + std::string(24, 'a') + "bcd";
    std::vector<std::string> memo;
    ASSERT_EQ(WrapInto24(remark, memo), 0);
    EXPECT_EQ(memo, (std::vector<std::string>{std::string(24, 'a'), "bcd"}));

    std::vector<std::string> again;
    // Lines joined with CRLF wrap back to the same lines, so line breaks in the input are dropped
    // before cutting.
    ASSERT_EQ(WrapInto24(memo[0] + "\r\n" + memo[1], again), 0);
    EXPECT_EQ(again, memo);
}

TEST(ShowCodesTest, ShortCodeIsOneLineWithQueryCode)
{
    std::vector<std::string> memo{"kept"};
    // The code and the query code are appended as one entry joined by CR CR LF, after what memo
    // already held.
    ShowCodes(std::string(20, '7'), "1234", memo);
    EXPECT_EQ(memo, (std::vector<std::string>{"kept", std::string(20, '7') + "\r\r\n1234"}));
}

TEST(ShowCodesTest, LongCodeIsSixLinesOf36ThenQueryCode)
{
    std::string code;
    for (int i = 0; i < 230; ++i)
        code += static_cast<char>('a' + i % 26);
    std::vector<std::string> memo;
    ShowCodes(code, "Q", memo);
    ASSERT_EQ(memo.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(memo[i], code.substr(i * 36, 36));
    EXPECT_EQ(memo[6], "\r\r\nQ");

    memo.clear();
    ShowCodes(std::string(40, 'z'), "Q", memo);
    // Forty characters give 36 and 4, then empty lines up to six, then the query code line.
    EXPECT_EQ(memo, (std::vector<std::string>{std::string(36, 'z'), "zzzz", "", "", "", "", "\r\r\nQ"}));
}

TEST(HexToBytesTest, ReadsPairsAndStopsAtBadPair)
{
    // A trailing odd digit is dropped, decoding stops at the first pair that is not hex ("41zz42"
    // gives "A"), and both letter cases are read.
    EXPECT_EQ(HexToBytes("4142"), "AB");
    EXPECT_EQ(HexToBytes("41a"), "A");
    EXPECT_EQ(HexToBytes("ff00Ab"), std::string("\xff\x00\xab", 3));
    EXPECT_EQ(HexToBytes("41zz42"), "A");
    EXPECT_EQ(HexToBytes(""), "");
}

TEST(TextHelpersTest, NormaliseTrimSplitAndCharacters)
{
    // Compare form drops the dash and lowercases Latin letters while keeping the Chinese one; Trim
    // only strips blanks, tabs, CR and LF at the ends; SplitText keeps empty fields, the trailing
    // one too.
    EXPECT_EQ(NormaliseForCompare("AB-12-cd税"), "ab12cd税");
    EXPECT_EQ(Trim(" \t\r\n 开 票 \r\n"), "开 票");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(SplitText("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_TRUE(SplitText("", ',').empty());
    EXPECT_EQ(CharCount("发票ab"), 4u);
    EXPECT_EQ(LastChars("网络发票ab", 3), "票ab");
    EXPECT_EQ(LastChars("ab", 5), "ab");
}

} // namespace
