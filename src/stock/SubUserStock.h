#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kvnt {

class Clock;
class DataSet;
class ErrorLog;
class Prompter;

// The sub-user stock rows of the main user's window (NsrfhjcinfoDataSet: NSRJC_LSH, NSRLSH, FP_MC,
// SWJG_DM, FPZL_DM, FP_DM, QSHM, ZZHM, SL, FYH_DM, ... SQFP_BJ) and how ranges move between holders.

// Whose numbers: a kind, an invoice code and the sub-user holding them.
struct RangeHolder {
    std::string kind;    // FPZL_DM
    std::string code;    // FP_DM
    std::string holder;  // FYH_DM
};

// Where the range operations report what went wrong.
struct RangeReport {
    Prompter& prompter;
    const Clock& clock;
    ErrorLog& log;
};

// A number of a stock cell: digits, optionally followed by "." and zeros ("1001", "1001.0").
std::optional<std::int64_t> RangeNumber(const std::string& text);

// Removes start..end from the holder's first range that holds them: its start, its end, its
// middle (the upper part becomes a new row) or all of it. No such range: "查询不到符合条件的号码段！"
// and false; an empty dataset: false without a message.
bool CutRange(DataSet& stock, const RangeHolder& holder, std::int64_t start, std::int64_t end,
              const RangeReport& report);
// Attaches start..end to a range of the holder that ends just before or starts just after them,
// joining chains of ranges. True when nothing was adjacent (the caller then adds the range).
bool MergeRange(DataSet& stock, const RangeHolder& holder, std::int64_t start, std::int64_t end,
                const RangeReport& report);
// Later rows with the same QSHM, FP_DM and FPZL_DM as an earlier one, and empty rows, are dropped.
void RemoveDuplicateRanges(DataSet& stock, const RangeReport& report);
// The NSRJC_LSH of every row in single quotes, joined by commas: what a submission replaces.
std::string DeletionList(const DataSet& stock);

// What the stock dialog holds when "确定" is pressed.
struct StockMoveDraft {
    std::size_t sourceRow = 0;     // in the stock rows
    std::string target;            // 分到分用户, "" when none chosen
    std::string targetInvoicing;   // SQFP_BJ of the chosen sub-user's record
    std::string kindName;          // 发票种类 as shown
    std::string start;             // 起号码
    std::string end;               // 终止号
};

// The checks of "确定" in their order; the first failure's text, "" when all pass.
std::string CheckStockMove(const StockMoveDraft& draft, const DataSet& stock);
// Cuts the numbers from the holder and gives them to the target, merged into an adjacent range
// of the target or as a new row. False when the cut failed (it has said why).
bool MoveStock(DataSet& stock, const StockMoveDraft& draft, const std::string& nsrlsh, const RangeReport& report);

} // namespace kvnt
