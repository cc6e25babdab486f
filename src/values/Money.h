#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvnt {

// Amounts in fen (1/100 yuan). Amounts are compared and summed only as Fen, so that limits
// and totals agree exactly (0.10 + 0.20 is 0.30); yuan as a double appears only at the edges.
using Fen = std::int64_t;

// A typed or received amount: optional blanks, an optional sign, digits, optionally "." and
// decimals ("12", "12.5", ".5", "12."). Decimals beyond the second are rounded half away from
// zero on the text itself (a server float such as "12.345000000000001" gives 1235), never
// through a double. No thousands separators, no exponent. None for anything else, for an
// empty text and for amounts beyond 10^15 yuan.
std::optional<Fen> ParseFen(std::string_view text);
// As ParseFen, with 0 for a text that is no amount (empty cells of packets, blank fields).
Fen FenOrZero(std::string_view text);

// "0.00" for 0, else the "%5.2f" form: at least five characters, blanks on the left (" 1.00").
std::string FormatFen(Fen amount);
// Two decimals, no padding ("1.00", "-0.50"): values written into packets and datasets.
std::string PlainFen(Fen amount);
// The amount in Chinese capitals, exact for every fen value.
std::string CapitalsOf(Fen amount);

// Edges only: grids, the local store's currency columns.
double YuanOf(Fen amount);
// A double yuan value rounded to the nearest fen as its two-decimal text would show it.
Fen FenOfYuan(double yuan);

} // namespace kvnt
