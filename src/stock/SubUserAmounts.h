#pragma once
#include "values/Money.h"

#include <optional>
#include <string>

namespace kvnt {

class DataSet;

// The sub-user amount rows of the main user's window (NsrfhjeinfoDataSet: FYHH, FP_MC, FPZL_DM,
// DZXK_JE, XZKP_JE, ZJKP_JE, YKP_JE, FYHMX_LSH, LXXK_JE, SQFP_BJ) and how amounts move between them.

// A typed 分出金额: an amount that is not negative; none for anything else. Blank counts as 0.
std::optional<Fen> DivisionPart(const std::string& text);

// What the amount dialog holds when "确定" is pressed.
struct AmountDivisionDraft {
    std::size_t sourceRow = 0;    // in the amount rows
    std::string target;           // 分到用户, "" when none chosen
    std::string targetInvoicing;  // SQFP_BJ of the chosen sub-user's record
    std::string kindName;         // 发票种类 as shown
    std::string monthly;          // 分出金额 of the monthly limit
    std::string increase;         // 分出金额 of the month's increase
};

enum class DivisionField { None, Monthly, Increase };
struct DivisionRefusal {
    std::string text;  // "" when the division may be made
    DivisionField focus = DivisionField::None;
};

// The checks of "确定" in their order.
DivisionRefusal CheckAmountDivision(const AmountDivisionDraft& draft, const DataSet& amounts);
// Takes the parts from the row (kind, from) and adds them to the row (kind, to); a missing row is
// skipped. False for an empty dataset.
bool MoveAmounts(DataSet& amounts, const std::string& kind, const std::string& from, const std::string& to,
                 Fen monthly, Fen increase);

// The checks before the amounts are submitted, against the taxpayer's limits (NsrjeinfoDataSet:
// FPZL_DM, KKJE, DYZJXK_JE): the first failure's warning, "" when all pass.
std::string CheckAllocation(const DataSet& taxpayerLimits, const DataSet& amounts);

} // namespace kvnt
