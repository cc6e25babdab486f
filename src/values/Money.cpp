/*
 * Parses and formats amounts held as integer fen. ParseFen works digit by digit on the text, so no
 * double rounding enters. PlainFen and FormatFen print the integer back as yuan with two decimals.
 * Doubles pass through YuanOf, and through FenOfYuan, which prints six decimals and parses that
 * text.
 */
#include "values/Money.h"

#include "foundation/Helpers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvnt {
namespace {

// Limit on the whole-yuan part during parsing. It is checked before the multiplication by 100, so
// fen stays far inside the int64 range (10^17 at most).
constexpr Fen MaxYuan = 1'000'000'000'000'000;  // 10^15

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<Fen> ParseFen(std::string_view text)
{
    text = Trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // A lone sign or a lone "." has neither part and gives nothing; ".5" and "12." pass.
    if (whole.empty() && decimals.empty())
        return std::nullopt;

    Fen fen = 0;
    for (char c : whole) {
        if (!IsDigit(c))
            return std::nullopt;
        fen = fen * 10 + (c - '0');
        if (fen > MaxYuan)
            return std::nullopt;
    }
    for (char c : decimals) {
        if (!IsDigit(c))
            return std::nullopt;
    }
    fen *= 100;
    if (!decimals.empty())
        fen += (decimals[0] - '0') * 10;
    if (decimals.size() > 1)
        fen += decimals[1] - '0';
    // Only the third decimal decides the rounding: "12.345" gives 1235, and "12.3449" gives 1234.
    if (decimals.size() > 2 && decimals[2] >= '5')
        ++fen;  // half away from zero: the sign is applied afterwards
    return negative ? -fen : fen;
}

Fen FenOrZero(std::string_view text)
{
    return ParseFen(text).value_or(0);
}

std::string PlainFen(Fen amount)
{
    // 0ULL minus the converted value gives the magnitude without negating INT64_MIN as a signed
    // number.
    const unsigned long long magnitude =
        amount < 0 ? 0ULL - static_cast<unsigned long long>(amount) : static_cast<unsigned long long>(amount);
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu.%02llu", amount < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    return text;
}

std::string FormatFen(Fen amount)
{
    if (amount == 0)
        return "0.00";
    std::string text = PlainFen(amount);
    // Pads to five characters as %5.2f would: 100 fen gives " 1.00".
    if (text.size() < 5)
        text.insert(0, 5 - text.size(), ' ');
    return text;
}

std::string CapitalsOf(Fen amount)
{
    // The capitals read the amount's shortest decimal text; fen / 100 as a double prints back
    // exactly as the two-decimal amount for every value below 10^13 yuan.
    return AmountInCapitals(YuanOf(amount));
}

double YuanOf(Fen amount)
{
    return static_cast<double>(amount) / 100.0;
}

Fen FenOfYuan(double yuan)
{
    if (!std::isfinite(yuan))
        return 0;
    char text[64];
    // Six decimals leave the rounding to ParseFen's third-decimal rule: 0.125 prints "0.125000"
    // and gives 13 fen. A value above 10^15 yuan fails to parse and gives 0.
    std::snprintf(text, sizeof text, "%.6f", yuan);
    return FenOrZero(text);
}

} // namespace kvnt
