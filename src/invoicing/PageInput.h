#pragma once
#include "values/Money.h"

#include <optional>
#include <string>
#include <vector>

namespace kvnt {

// The rules that act on the issuing page while the user types, shared by every page.

constexpr const char* InvalidAmountText = "您输入的金额不合法！";
constexpr const char* InvalidAreaText = "您输入的面积不合法！";
constexpr const char* InvalidPriceText = "您输入的单价不合法！";
constexpr const char* NoPartOneText = "NO.码一必须为十二位";
constexpr const char* NoPartTwoText = "NO.码二必须为八位";

struct PageTotal {
    std::optional<std::size_t> invalid;  // index of the first amount that is no number
    Fen total = 0;
    std::string capitals;  // Chinese capitals of the total
    std::string number;    // two decimals, at least five characters ("0.00" for 0)
};

// Blank amounts count as 0. With an invalid amount the totals stay unset.
PageTotal SumAmounts(const std::vector<std::string>& amounts);

// True for a blank text or one that reads as a number.
bool IsAmountOrBlank(const std::string& text);

// The text a money field shows once left: two decimals, at least five characters. A blank
// text or one that is no amount is left as it is (the change check has reported it).
std::string LeftMoneyText(const std::string& text);
// The same for an area: six decimals ("0.000000" for 0).
std::string LeftAreaText(const std::string& text);

// The line amount of area × unit price in the money form; none unless both are numbers and
// the product fits.
std::optional<std::string> AreaTimesPrice(const std::string& area, const std::string& price);

// NO. part two as the offline page leaves it: trimmed, shorter ones left-padded with zeros to eight.
std::string PaddedNumberPart(const std::string& partTwo);

// The warning for a NO. part left too short (part 1 or 2), "" when it is long enough.
std::string CheckNumberPart(int part, const std::string& text);

} // namespace kvnt
