#pragma once

namespace kvnt {

// 金额小写 holds yuan as a floating value; the lists read it as whole fen, so that their sums
// are exact.
inline constexpr const char* AmountInFen = "CAST(round(ifnull(金额小写,0)*100) AS INTEGER)";

} // namespace kvnt
