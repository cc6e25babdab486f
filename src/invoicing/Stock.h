#pragma once
#include "values/Money.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kvnt {

class DataSet;
class Prompter;

// Operations on the stock dataset (ClientDSNSRJC: FPZL_DM, FP_DM, QSHM, ZZHM, SL, FP_MC) and
// the limits dataset (ClientDSNSRXKJE: FPZL_DM, KKJE, DZZD_JE, GGY, SQFP_BJ, ...).

constexpr int NumberDigits = 8;
constexpr int CodeLength = 12;
constexpr const char* NoStockText = "纳税人结存中没有核定的发票！";
constexpr const char* NextNumberFailedText = "获取下一张发票代码失败！";
constexpr const char* NumberNotInStockText = "你输入的NO.码错误，请重新输入！";
constexpr const char* IssuingNotEnabledText =
    "你的用户还没有开通开票功能，请在【系统维护】下的【用户管理】模块开通！";

// The number with exactly eight digits, zero-padded on the left.
std::string NumberText(std::int64_t number);
// A whole non-negative number of digits (blanks around allowed); none otherwise.
std::optional<std::int64_t> ParseNumber(const std::string& text);

// The NO. (20 characters: code + 8-digit number) of the kind's first stock row; "" after
// the warning when the kind has no row, "" when that row is empty (ZZHM < QSHM).
std::string FirstNumber(const DataSet& stock, const std::string& kind, Prompter& prompter);
// The NO. after currentNumber in a range of the kind and code, else FirstNumber.
// A current number that is not a number: warning, "".
std::string NextNumber(const DataSet& stock, const std::string& kind, const std::string& code,
                       const std::string& currentNumber, Prompter& prompter);
// False without looking at the stock unless the trimmed code has 12 characters or more and
// the trimmed number 8 or more.
bool NumberInStock(const DataSet& stock, const std::string& kind, const std::string& code,
                   const std::string& number);
// Removes an issued number from every range of the kind and code that holds it.
void ConsumeNumber(DataSet& stock, const std::string& kind, const std::string& code, const std::string& number);

// The limits of the kind on screen.
struct KindLimitState {
    Fen remaining = 0;
    Fen singleMax = 0;
    std::string advert;   // GGY, "<br>" between lines
    std::string enabled;  // SQFP_BJ; "0": issuing not granted
};

// Empty dataset: nothing changes. Rows but none of the kind: singleMax becomes 0, the rest stays.
void LoadKindLimits(KindLimitState& state, const DataSet& limits, const std::string& kind);
// Lowers the remaining limit and writes it into the kind's KKJE; nothing when the kind has no row.
void ReduceRemainingLimit(KindLimitState& state, DataSet& limits, const std::string& kind, Fen amount);

enum class LimitCheck { Accepted, NotPositive, AboveRemaining, AboveSingleMax };
// In this order: total ≤ 0, total > remaining, total > single maximum. Exact in fen.
LimitCheck CheckAmount(const KindLimitState& state, Fen total);
// The warning of a refusal; "" for Accepted.
const char* LimitMessage(LimitCheck check);

// The offline values of a kind (ClientlxNsrHdxx: FPZL_DM, XKZS, DZZDJE, XKJE_LX, XKJE_ALL).
struct OfflineKindLimits {
    std::string XKJE_LX = "0";
    std::string DZZDJE;
    std::string XKZS;
    std::string XKJE_ALL;
};
void LoadOfflineKindLimits(OfflineKindLimits& state, const DataSet& offline, const std::string& kind);
// The refusal of a positive offline total, in this order: above XKJE_LX, above DZZDJE (a limit that
// is no amount counts as 0); "" when accepted. Exact in fen; the texts name the limits as held.
std::string OfflineLimitRefusal(const OfflineKindLimits& state, Fen total);

} // namespace kvnt
