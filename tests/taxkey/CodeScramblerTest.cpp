/*
 * Checks CodeScrambler's text and digit encodings and the codes derived from them, only through
 * their results. encodeText and decodeText are checked for padding to 127 characters and for round
 * trips. Digit groups of eight are checked to give five characters, with fillers outside the
 * symbol table. The tests pin the lengths and plain values of electronicNumber, electronicCode and
 * queryCode, and how the anti-counterfeit code is laid out with its kind suffixes. CountingBits
 * makes input whose encoding lists the symbol table, so the tests learn the table from the encoder
 * itself.
 */
#include "foundation/TextCodec.h"
#include "taxkey/CodeScrambler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace kvnt;

namespace {

std::string Reversed(std::string s)
{
    std::reverse(s.begin(), s.end());
    return s;
}

// 48 bytes whose 6-bit groups are 0, 1, ..., 63: their encoding is the symbol table in order.
std::string CountingBits()
{
    // 64 values of 6 bits each make 384 bits, cut into 48 bytes. The first two bytes are 00000000
    // = 0 and 00010000 = 16.
    std::string bits;
    for (int v = 0; v < 64; ++v)
        for (int shift = 5; shift >= 0; --shift)
            bits += (v >> shift) & 1 ? '1' : '0';
    std::string bytes;
    for (std::size_t at = 0; at < bits.size(); at += 8)
        bytes += static_cast<char>(std::stoi(bits.substr(at, 8), nullptr, 2));
    return bytes;
}

std::string Digits(std::mt19937& random, std::size_t n)
{
    std::string d;
    for (std::size_t i = 0; i < n; ++i)
        d += static_cast<char>('0' + random() % 10);
    return d;
}

} // namespace

TEST(CodeScrambler, SymbolsAreSixtyFourDistinctSafeCharacters)
{
    // The table must have 64 distinct characters and contain none of the five characters checked
    // below.
    const std::string symbols = encodeText(CountingBits()).substr(0, 64);
    const std::set<char> distinct(symbols.begin(), symbols.end());
    EXPECT_EQ(distinct.size(), 64u);
    for (char c : std::string("+=@| "))
        EXPECT_EQ(distinct.count(c), 0u) << c;
}

TEST(CodeScrambler, TextLengthsAndPadding)
{
    // 95 bytes are 760 bits, a first group of 4 bits and 126 of 6, so 127 symbols with no room
    // left for a pad.
    EXPECT_EQ(encodeText(std::string(95, 'x')).size(), 127u);
    EXPECT_EQ(encodeText(std::string(95, 'x')).find('='), std::string::npos);

    // 80 bits: a first group of 2 bits and 13 of 6, then the pad from its "=" on.
    const std::string ten = "ABCDEFGHIJ";
    const std::string encoded = encodeText(ten);
    ASSERT_EQ(encoded.size(), 127u);
    EXPECT_EQ(encoded[14], '=');
    EXPECT_EQ(std::count(encoded.begin(), encoded.end(), '='), 1);
    EXPECT_EQ(encoded.find('+'), std::string::npos);
    EXPECT_EQ(decodeText(encoded.substr(0, 14)), ten);

    // 12 symbols and the pad stay under 127.
    EXPECT_LT(encodeText("123456789").size(), 127u);
}

TEST(CodeScrambler, TextRoundTrip)
{
    std::mt19937 random(7);
    // Bytes are drawn from 16 to 255 so that the first byte never loses leading zero bits. Where
    // no "=" follows, find gives npos and the whole text is decoded.
    for (int n : {1, 2, 3, 10, 47, 95, 96, 200}) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += static_cast<char>(16 + random() % 240);
        const std::string encoded = encodeText(text);
        EXPECT_EQ(decodeText(encoded.substr(0, encoded.find('='))), text) << n;
    }
    // A first byte under 16 loses its leading zero bits: the documented limit.
    EXPECT_NE(decodeText(encodeText(std::string("\x05" "AB", 3)).substr(0, 4)), std::string("\x05" "AB", 3));
}

TEST(CodeScrambler, DigitGroups)
{
    // Eight zeros make four fillers, which are not in the table, and then the table's first
    // symbol, value 0.
    const std::string zeros = encodeDigits("00000000");
    ASSERT_EQ(zeros.size(), 5u);
    const char firstSymbol = encodeText(CountingBits())[0];
    EXPECT_EQ(zeros[4], firstSymbol);
    const std::string symbols = encodeText(CountingBits()).substr(0, 64);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(symbols.find(zeros[i]), std::string::npos) << "filler " << i;
    EXPECT_EQ(decodeDigits(zeros), "00000000");

    std::mt19937 random(11);
    // 8, 16 and 80 random digits must encode to 5 characters per 8 digits and decode back
    // unchanged.
    for (std::size_t groups : {1u, 2u, 10u}) {
        for (int round = 0; round < 50; ++round) {
            const std::string d = Digits(random, 8 * groups);
            ASSERT_EQ(encodeDigits(d).size(), 5 * groups);
            EXPECT_EQ(decodeDigits(encodeDigits(d)), d);
        }
    }
    for (const char* d : {"99999999", "00000001", "10000000"})
        EXPECT_EQ(decodeDigits(encodeDigits(d)), d);

    // A group that is not a number becomes "0" behind fillers; a short last group decodes padded.
    const std::string bad = encodeDigits("12a45678");
    EXPECT_EQ(bad.size(), 5u);
    EXPECT_EQ(bad[4], '0');
    EXPECT_EQ(decodeDigits(encodeDigits("123")), "00000123");
}

TEST(CodeScrambler, GarbledDigitGroupsCountAFillerForNothing)
{
    const std::string symbols = encodeText(CountingBits()).substr(0, 64);
    const char f = encodeDigits("00000000")[0];  // a filler
    auto s = [&symbols](int index) { return symbols[static_cast<std::size_t>(index)]; };
    const struct {
        std::string group;
        const char* digits;
    } cases[] = {
        // 1, shifted: 64; three fillers; + 2 as the fifth character: 66.
        {{s(1), f, f, f, s(2)}, "00000066"},
        // ((5·64 + 3)·64 + 1)·64 + 0 = 1323072: the filler between takes no shift.
        {{s(5), s(3), f, s(1), s(0)}, "01323072"},
        // 7·64 = 448; the fillers after it add nothing.
        {{s(7), f, f, f, f}, "00000448"},
        // Well-formed: fillers in front.
        {{f, f, f, f, s(9)}, "00000009"},
    };
    // Decoding the four groups joined gives their digits joined, so each five-character group
    // decodes on its own.
    std::string all, expected;
    for (const auto& c : cases) {
        EXPECT_EQ(decodeDigits(c.group), c.digits) << c.group;
        all += c.group;
        expected += c.digits;
    }
    EXPECT_EQ(decodeDigits(all), expected);
}

TEST(CodeScrambler, ElectronicNumber)
{
    EXPECT_EQ(electronicNumber("123").code, electronicNumber("00000123").code);
    EXPECT_EQ(electronicNumber("123").plain, electronicNumber("00000123").plain);
    // One printed number, one electronic number; always eight digits.
    std::set<std::string> codes;
    // Multiples of 4999 reach at most 19999·4999 = 99975001, still eight digits, and all 20000
    // codes must differ.
    for (int n = 0; n < 20000; ++n) {
        const DerivedCode number = electronicNumber(std::to_string(n * 4999));
        ASSERT_EQ(number.code.size(), 8u);
        ASSERT_EQ(number.plain.size(), 8u);
        ASSERT_TRUE(std::all_of(number.code.begin(), number.code.end(), ::isdigit));
        codes.insert(number.code);
    }
    EXPECT_EQ(codes.size(), 20000u);
    EXPECT_THROW(electronicNumber("1234567X"), std::invalid_argument);
}

TEST(CodeScrambler, ElectronicAndQueryCodePlainValues)
{
    struct Case {
        const char *area, *printedCode, *plain;
    } cases[]{
        {"4201", "142011070001", "2420126202" "21"},  // 4 characters: the printed code's last
        {"420102", "142011070009", "2420126202" "22"},  // 6: its own first 4 and last
    };
    for (const Case& c : cases) {
        const DerivedCode code = electronicCode("20261213", c.area, "202", c.printedCode);
        EXPECT_EQ(code.plain, c.plain);
        EXPECT_EQ(code.code.size(), 12u);
    }
    EXPECT_NE(electronicCode("20261213", "4201", "202", "1").code, electronicCode("20261213", "4201", "202", "2").code);

    // The plain value is the last 13 characters of the first argument ("3093015123456") followed
    // by the last 7 of the key ("1234567").
    const DerivedCode query = queryCode("20261213093015123456", "KEY0000001234567");
    EXPECT_EQ(query.plain, "3093015123456" "1234567");
    EXPECT_EQ(query.code.size(), 20u);
    // A failed key read gives a shorter code, not an error.
    EXPECT_LT(queryCode("", "123").code.size(), 20u);
}

TEST(CodeScrambler, AntiCounterfeitCodeReadsBack)
{
    const std::string printedCode = "142011070001", printedNumber = "00001234";
    const DerivedCode code = electronicCode("20261213", "4201", "202", printedCode);
    const DerivedCode number = electronicNumber(printedNumber);
    const DerivedCode query = queryCode("20261213093015123456", "KEY0000001234567");
    const std::string digits =
        antiCounterfeitDigits(printedCode, printedNumber, code, number, query, "14201000000", "20261213");
    // Layout of the 80 digits: positions 0–19 are the printed code and number, 59–69 the eleven
    // digits passed in, and 70–79 the date followed by "00".
    ASSERT_EQ(digits.size(), 80u);
    EXPECT_EQ(digits.substr(0, 20), printedCode + printedNumber);
    EXPECT_EQ(digits.substr(59, 11), "14201000000");
    EXPECT_EQ(digits.substr(70), "2026121300");

    struct Case {
        const char *payer, *taxpayer, *kind, *text;
    } cases[]{
        {"李四", "澜州市示范餐饮有限公司", "0000011", "李四|澜州市示范餐饮有限公司|0000000200.50"},
        {"A", "B", "0003012", "A|B|0000000200.50"},
        // 40 bytes are used as they are; 41 are cut to 20 characters.
        {"0123456789012345678901234567890123456789", "B", "0002011",
         "0123456789012345678901234567890123456789|B|0000000200.50"},
        {"01234567890123456789012345678901234567890", "B", "0009011", "01234567890123456789|B|0000000200.50"},
    };
    for (const Case& c : cases) {
        const std::string printed = antiCounterfeitCode(c.payer, c.taxpayer, "200.50", digits, c.kind);
        const std::string suffix = kindSuffix(c.kind);
        // Reversing the printed code and splitting it gives, in GBK, the payer, the taxpayer and
        // the amount padded to 13 characters, joined by "|". Then come "@@", the 80 digits and the
        // kind's suffix.
        EXPECT_EQ(GbkToUtf8(splitAntiCounterfeitCode(Reversed(printed))), c.text + std::string("@@") + digits + suffix)
            << c.kind;
    }
    const std::string full = antiCounterfeitCode("李四", "澜州市示范餐饮有限公司", "200.50", digits, "0003011");
    EXPECT_EQ(full.size(), 180u);
    EXPECT_EQ(full.substr(0, 2), "70");  // the suffix "07", reversed
}

TEST(CodeScrambler, KindSuffixes)
{
    const std::pair<const char*, const char*> suffixes[]{
        {"0000011", "01"}, {"0002011", "02"}, {"0009011", "03"}, {"0003011", "07"}, {"0003012", "08"}, {"0000010", ""}};
    for (const auto& [kind, suffix] : suffixes)
        EXPECT_EQ(kindSuffix(kind), suffix) << kind;
}

TEST(CodeScrambler, SplitOfShortInputs)
{
    // Even inputs too short to carry a code split to "@@" followed by whatever comes after the
    // "+".
    EXPECT_EQ(splitAntiCounterfeitCode("+01"), "@@01");
    EXPECT_EQ(splitAntiCounterfeitCode("+1"), "@@1");
    EXPECT_EQ(splitAntiCounterfeitCode(""), "@@");
}
