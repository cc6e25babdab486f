#include "foundation/Helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kvnt {
namespace {

const char* const Units[17] = {"元", "拾", "佰", "仟", "万",   "拾", "佰", "仟", "亿",
                               "拾", "佰", "仟", "万亿", "拾", "佰", "仟", "万"};
const char* const DigitWords[10] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
const std::string Zero = "零";
const std::string TooLarge = "数据太大，超出范围";

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offset of character index `chars` (the text's size when it has fewer characters).
std::size_t ByteOffset(const std::string& s, std::size_t chars)
{
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        if (IsContinuation(s[i]))
            continue;
        if (chars == 0)
            return i;
        --chars;
    }
    return s.size();
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

void DropFinalZero(std::string& s)
{
    if (EndsWith(s, Zero))
        s.erase(s.size() - Zero.size());
}

// The shortest text with at most 15 significant digits, always without an exponent, so that
// the digits before the point can be counted for amounts of any size.
std::string DecimalText15(double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    std::string text = buf;
    if (text.find('e') == std::string::npos)
        return text;

    std::snprintf(buf, sizeof buf, "%.14e", x);  // "-d.dddddddddddddde+XX"
    std::string s = buf;
    std::string sign = s[0] == '-' ? "-" : "";
    if (!sign.empty())
        s.erase(0, 1);
    std::size_t e = s.find('e');
    const int exponent = std::atoi(s.c_str() + e + 1);
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    digits.erase(digits.find_last_not_of('0') + 1);
    if (digits.empty())
        digits = "0";

    if (exponent < 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole)
        return sign + digits + std::string(whole - digits.size(), '0');
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string IntegerInCapitals(const std::string& integerText)
{
    const std::size_t r = integerText.size();
    std::string out;
    for (std::size_t i = 0; i < r; ++i) {
        const char c = integerText[i];
        const std::size_t p = r - 1 - i;
        if (c == '-') {
            out += "负";
        } else if (c == '+') {
            out += "正";
        } else if (c >= '1' && c <= '9') {
            out += DigitWords[c - '0'];
            out += Units[p];
        } else if (c == '0') {
            if (p == 0 || p == 4 || p == 8 || p == 12) {
                DropFinalZero(out);
                out += Units[p];
            }
            if (!EndsWith(out, Zero))
                out += Zero;
        }
    }
    for (auto [from, to] : {std::pair{"零元", "元"}, {"零万", "万"}, {"零亿", "亿"}, {"零万亿", "万亿"},
                            {"亿万", "亿"}, {"亿亿", "亿"}})
        ReplaceAll(out, from, to);
    DropFinalZero(out);
    // Below one unit the units word still needs its zero, negative amounts included.
    if (out == "元" || out == "负元" || out == "正元")
        out.insert(out.size() - std::string("元").size(), Zero);
    return out;
}

// Jiao or fen from one decimal character; empty for none or "0".
std::string Fraction(const std::string& decimals, std::size_t index, const char* unit)
{
    if (index >= decimals.size() || decimals[index] < '1' || decimals[index] > '9')
        return {};
    return std::string(DigitWords[decimals[index] - '0']) + unit;
}

} // namespace

std::string AmountInCapitals(double amount)
{
    if (amount == 0)
        return Zero;
    std::string text = std::isfinite(amount) ? DecimalText15(amount) : std::string(18, '9');
    const std::size_t point = text.find('.');
    const std::string integerText = text.substr(0, point);
    const std::string decimals = point == std::string::npos ? "" : text.substr(point + 1);

    std::string out = integerText.size() > 17 ? TooLarge : IntegerInCapitals(integerText);
    // Further decimals are cut off, not rounded: the printed amount never grows.
    const std::string jiao = Fraction(decimals, 0, "角");
    const std::string fen = Fraction(decimals, 1, "分");
    if (jiao.empty() && fen.empty())
        return out + "整";
    if (jiao.empty())
        return out + Zero + fen;
    if (fen.empty())
        return out + jiao + "整";
    return out + jiao + fen;
}

std::string PadLeftZeros(const std::string& text, int width)
{
    // Read as: the last `width` characters of twenty zeros followed by the text, so a longer
    // text keeps its last characters.
    if (width <= 0)
        return {};
    return LastChars(std::string(20, '0') + text, static_cast<std::size_t>(width));
}

std::string GroupBy(const std::string& text, int groupLength)
{
    if (text.empty() || groupLength <= 0)
        return text;
    const std::size_t n = static_cast<std::size_t>(groupLength);
    const std::size_t groups = CharCount(text) / n + 1;
    std::string out;
    for (std::size_t g = 0; g < groups; ++g) {
        out += CharSlice(text, g * n, n);
        if (g + 1 < groups)
            out += ' ';
    }
    return out;
}

int WrapInto24(const std::string& text, std::vector<std::string>& memo)
{
    // Line breaks of an earlier wrap are dropped first, so that wrapping again gives the same lines.
    std::string flat = text;
    flat.erase(std::remove_if(flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n'; }),
               flat.end());
    const std::string trimmed = Trim(flat);
    const std::size_t count = CharCount(trimmed);
    if (count < 24)
        return 1;
    memo.clear();
    for (std::size_t from = 0; from < count; from += 24)
        memo.push_back(CharSlice(trimmed, from, 24));
    return 0;
}

void ShowCodes(const std::string& code, const std::string& queryCode, std::vector<std::string>& memo)
{
    const std::string queryLine = "\r\r\n" + queryCode;
    if (CharCount(code) <= 20) {
        memo.push_back(code + queryLine);
        return;
    }
    for (std::size_t line = 0; line < 6; ++line)
        memo.push_back(CharSlice(code, line * 36, 36));
    memo.push_back(queryLine);
}

std::string CompareMonths(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return "2";
    const bool sameMonth = CharSlice(a, 0, 4) == CharSlice(b, 0, 4) && CharSlice(a, 5, 2) == CharSlice(b, 5, 2);
    return sameMonth ? "0" : "1";
}

std::string HexToBytes(const std::string& hex)
{
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = value(hex[i]);
        const int low = value(hex[i + 1]);
        if (high < 0 || low < 0)
            break;  // the bytes before a bad pair are kept; nothing after it is guessed
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::string BytesToHex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string NormaliseForCompare(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '-')
            continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const std::size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

std::vector<std::string> SplitText(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::size_t CharCount(const std::string& utf8)
{
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return !IsContinuation(c); }));
}

std::string CharSlice(const std::string& utf8, std::size_t from, std::size_t count)
{
    const std::string rest = utf8.substr(ByteOffset(utf8, from));
    return rest.substr(0, ByteOffset(rest, count));
}

std::string LastChars(const std::string& utf8, std::size_t n)
{
    const std::size_t count = CharCount(utf8);
    if (n >= count)
        return utf8;
    return utf8.substr(ByteOffset(utf8, count - n));
}

} // namespace kvnt
