/*
 * Turns the text typed on a page into amounts and back. It sums line amounts into a total and its
 * capitals, rewrites money and area fields on leave, and multiplies an area by a unit price
 * exactly. It also checks NO. parts and pads part two. Money is parsed and formatted in fen; areas
 * use ParseScaled at six decimals.
 */
#include "invoicing/PageInput.h"

#include "foundation/Helpers.h"

#include <cstdio>

namespace kvnt {

namespace {

constexpr int AreaDecimals = 6;
constexpr std::int64_t AreaScale = 1'000'000;
constexpr Fen MaxLineFen = 100'000'000'000'000'000;  // 10^15 yuan

// A non-negative decimal in units of 10^-decimals, rounded half up on the text; blanks around.
std::optional<std::int64_t> ParseScaled(const std::string& text, int decimals)
{
    // Example at six decimals: "12.3456785" gives 12, then 345678, and the seventh digit 5 rounds
    // up to 12345679. A "-" or any other non-digit fails, and so does a lone ".".
    const std::string t = Trim(text);
    const std::size_t point = t.find('.');
    const std::string whole = t.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : t.substr(point + 1);
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : whole) {
        // Refusing to go on past 10^11 keeps the whole part under about 10^12, so scaling by 10^6
        // stays within int64.
        if (c < '0' || c > '9' || value > 100'000'000'000)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    for (char c : fraction)
        if (c < '0' || c > '9')
            return std::nullopt;
    for (int i = 0; i < decimals; ++i)
        value = value * 10 + (i < static_cast<int>(fraction.size()) ? fraction[i] - '0' : 0);
    if (static_cast<int>(fraction.size()) > decimals && fraction[decimals] >= '5')
        ++value;
    return value;
}

} // namespace

PageTotal SumAmounts(const std::vector<std::string>& amounts)
{
    PageTotal result;
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        if (Trim(amounts[i]).empty())
            continue;
        const std::optional<Fen> fen = ParseFen(amounts[i]);
        // The first bad non-blank amount stops the sum: `invalid` holds its index, and capitals
        // and number are left unset.
        if (!fen) {
            result.invalid = i;
            return result;
        }
        result.total += *fen;
    }
    result.capitals = CapitalsOf(result.total);
    result.number = FormatFen(result.total);
    return result;
}

bool IsAmountOrBlank(const std::string& text)
{
    return Trim(text).empty() || ParseFen(text).has_value();
}

std::string LeftMoneyText(const std::string& text)
{
    const std::optional<Fen> fen = Trim(text).empty() ? std::nullopt : ParseFen(text);
    return fen ? FormatFen(*fen) : text;
}

std::string LeftAreaText(const std::string& text)
{
    const std::optional<std::int64_t> area = Trim(text).empty() ? std::nullopt : ParseScaled(text, AreaDecimals);
    if (!area)
        return text;
    if (*area == 0)
        return "0.000000";
    char out[48];
    // Example: "2.5" parses to 2500000 and comes out as "2.500000".
    std::snprintf(out, sizeof out, "%lld.%06lld", static_cast<long long>(*area / AreaScale),
                  static_cast<long long>(*area % AreaScale));
    return out;
}

std::optional<std::string> AreaTimesPrice(const std::string& area, const std::string& price)
{
    const std::optional<std::int64_t> micro = ParseScaled(area, AreaDecimals);
    const std::optional<Fen> fen = ParseFen(price);
    if (!micro || !fen || *fen < 0)
        return std::nullopt;
    // Exact product, rounded to the fen once.
    const __int128 product = static_cast<__int128>(*micro) * *fen;
    // Example: area 2.5 (2500000) times 100.01 yuan (10001 fen) is 25002500000; adding 500000 and
    // dividing by 10^6 gives 25003 fen, so 250.025 rounds half up.
    const __int128 rounded = (product + AreaScale / 2) / AreaScale;
    if (rounded > MaxLineFen)
        return std::nullopt;
    return FormatFen(static_cast<Fen>(rounded));
}

std::string CheckNumberPart(int part, const std::string& text)
{
    // Part one needs 12 characters and part two 8, counted after trimming; an empty result means
    // the part is long enough.
    const std::size_t needed = part == 1 ? 12 : 8;
    if (CharCount(Trim(text)) >= needed)
        return {};
    return part == 1 ? NoPartOneText : NoPartTwoText;
}

std::string PaddedNumberPart(const std::string& partTwo)
{
    const std::string trimmed = Trim(partTwo);
    const std::size_t chars = CharCount(trimmed);
    // Example: "123" becomes "00000123"; eight characters or more come back trimmed but not cut.
    return chars >= 8 ? trimmed : std::string(8 - chars, '0') + trimmed;
}

} // namespace kvnt
