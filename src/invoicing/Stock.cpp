/*
 * Keeps the invoice-number stock as dataset rows, each an inclusive range QSHM..ZZHM of one kind
 * (FPZL_DM) and code (FP_DM) with its count SL. From these rows it finds the first or next NO. and
 * tells whether a number is in stock. ConsumeNumber then removes an issued number by shrinking,
 * deleting or splitting the row that holds it. Numbers are read with ParseNumber and written back
 * unpadded, and NumberText pads them for a NO. A second part checks an invoice total against the
 * kind's limits, held in a KindLimitState that ReduceRemainingLimit keeps in step with the limits
 * dataset, and against the offline limits held as text.
 */
#include "invoicing/Stock.h"

#include "foundation/DataSet.h"
#include "foundation/Helpers.h"
#include "foundation/Prompter.h"

#include <cstdio>

namespace kvnt {
namespace {

// The refusal texts LimitMessage returns, one for each LimitCheck except Accepted.
constexpr const char* NotPositiveText = "金额不能为0或者小于0，请重新输入";
constexpr const char* AboveRemainingText = "开票金额不能大于【限制开具金额】";
constexpr const char* AboveSingleMaxText = "开票金额大于单张最大金额不能开具，请点击【发票信息】查看单张最大金额";

struct Range {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// The row's range; none when QSHM or ZZHM is no number.
std::optional<Range> RangeOf(const DataSet& stock, std::size_t row)
{
    const auto first = ParseNumber(stock.Text(row, "QSHM"));
    const auto last = ParseNumber(stock.Text(row, "ZZHM"));
    if (!first || !last)
        return std::nullopt;
    return Range{*first, *last};
}

// Kind and code must equal the stored texts exactly, with no trimming; NumberInStock trims the
// code before it gets here.
bool IsRangeOf(const DataSet& stock, std::size_t row, const std::string& kind, const std::string& code)
{
    return stock.Text(row, "FPZL_DM") == kind && stock.Text(row, "FP_DM") == code;
}

// Inclusive at both ends; a range whose last is below its first holds no number.
bool Holds(const Range& r, std::int64_t number)
{
    return r.first <= number && number <= r.last;
}

// The first row of the kind in dataset order; later rows of the same kind are never looked at, and
// the code is not compared.
std::optional<std::size_t> RowOfKind(const DataSet& rows, const std::string& kind)
{
    for (std::size_t row = 0; row < rows.RowCount(); ++row) {
        if (rows.Text(row, "FPZL_DM") == kind)
            return row;
    }
    return std::nullopt;
}

// Written unpadded: 42 becomes "42", which ParseNumber reads back as 42.
void SetNumber(DataSet& stock, std::size_t row, const char* column, std::int64_t value)
{
    stock.SetText(row, column, std::to_string(value));
}

// SL − 1; a count that is no number is taken as the size of the range.
void DecreaseCount(DataSet& stock, std::size_t row, const Range& before)
{
    const auto count = ParseNumber(stock.Text(row, "SL"));
    // Example: a range 100..104 whose SL is no number counts as 5, so SL becomes 4.
    SetNumber(stock, row, "SL", count.value_or(before.last - before.first + 1) - 1);
}

// Takes a number strictly inside r out of the stock. The row keeps r.first..number-1, and a row
// appended at the end gets number+1..r.last; only FP_MC, FPZL_DM and FP_DM are copied to it.
// Example: 100..109 without 104 gives 100..103 with SL 4 and 105..109 with SL 5.
void Split(DataSet& stock, std::size_t row, const Range& r, std::int64_t number)
{
    SetNumber(stock, row, "ZZHM", number - 1);
    // The kept part's SL is recomputed from its range, not decreased from the stored count.
    SetNumber(stock, row, "SL", number - r.first);
    const std::string name = stock.Text(row, "FP_MC");
    const std::string kind = stock.Text(row, "FPZL_DM");
    const std::string code = stock.Text(row, "FP_DM");
    const std::size_t added = stock.AppendRow();
    stock.SetText(added, "FP_MC", name);
    stock.SetText(added, "FPZL_DM", kind);
    stock.SetText(added, "FP_DM", code);
    SetNumber(stock, added, "QSHM", number + 1);
    SetNumber(stock, added, "ZZHM", r.last);
    SetNumber(stock, added, "SL", r.last - number);
}

} // namespace

std::string NumberText(std::int64_t number)
{
    char text[32];
    // The width is a minimum: 42 gives "00000042", while a number of nine or more digits is
    // printed in full.
    std::snprintf(text, sizeof text, "%0*lld", NumberDigits, static_cast<long long>(number));
    return text;
}

std::optional<std::int64_t> ParseNumber(const std::string& text)
{
    const std::string digits = Trim(text);
    // At most 18 digits keeps the value below 10^18, so the loop cannot overflow int64. Leading
    // zeros count toward the length: "00000042" parses as 42.
    if (digits.empty() || digits.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        // A sign, a point or a blank inside the digits refuses the whole text.
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string FirstNumber(const DataSet& stock, const std::string& kind, Prompter& prompter)
{
    // Only the first row of the kind counts, whatever its code; the NO. is its FP_DM followed by
    // its QSHM padded to eight digits.
    const auto row = RowOfKind(stock, kind);
    if (!row) {
        prompter.ShowWarning(NoStockText);
        return {};
    }
    const auto r = RangeOf(stock, *row);
    // A range that is unreadable or empty gives "" without a warning, unlike a missing row.
    if (!r || r->last < r->first)
        return {};
    return stock.Text(*row, "FP_DM") + NumberText(r->first);
}

std::string NextNumber(const DataSet& stock, const std::string& kind, const std::string& code,
                       const std::string& currentNumber, Prompter& prompter)
{
    if (Trim(currentNumber).empty())
        return FirstNumber(stock, kind, prompter);
    // The whole text must be the number: a full NO. of code plus number has 20 digits, more than
    // ParseNumber's 18, and gets the warning.
    const auto current = ParseNumber(currentNumber);
    if (!current) {
        prompter.ShowWarning(NextNumberFailedText);
        return {};
    }
    const std::int64_t next = *current + 1;
    // Example: current "00000105" with a row of the kind and code holding 100..110 gives code +
    // "00000106". The NO. is built from the passed code, not from the row's text.
    for (std::size_t row = 0; row < stock.RowCount(); ++row) {
        const auto r = RangeOf(stock, row);
        if (IsRangeOf(stock, row, kind, code) && r && Holds(*r, next))
            return code + NumberText(next);
    }
    // Issued numbers leave the stock, so the kind's first range starts at its lowest free number.
    return FirstNumber(stock, kind, prompter);
}

bool NumberInStock(const DataSet& stock, const std::string& kind, const std::string& code,
                   const std::string& number)
{
    const std::string trimmedCode = Trim(code);
    const std::string trimmedNumber = Trim(number);
    // These are minimum lengths only; a longer number still has to parse within 18 digits.
    if (CharCount(trimmedCode) < static_cast<std::size_t>(CodeLength) ||
        CharCount(trimmedNumber) < static_cast<std::size_t>(NumberDigits))
        return false;
    const auto n = ParseNumber(trimmedNumber);
    if (!n)
        return false;
    for (std::size_t row = 0; row < stock.RowCount(); ++row) {
        const auto r = RangeOf(stock, row);
        // The code is compared trimmed, the kind as passed.
        if (IsRangeOf(stock, row, kind, trimmedCode) && r && Holds(*r, *n))
            return true;
    }
    return false;
}

void ConsumeNumber(DataSet& stock, const std::string& kind, const std::string& code, const std::string& number)
{
    const auto b = ParseNumber(number);
    if (!b)
        return;
    std::size_t row = 0;
    // RowCount is read on every pass because rows are deleted and appended inside the loop. Every
    // range of the kind and code that holds the number is changed, not just the first.
    while (row < stock.RowCount()) {
        const auto r = RangeOf(stock, row);
        if (!IsRangeOf(stock, row, kind, code) || !r || !Holds(*r, *b)) {
            ++row;
            continue;
        }
        // A one-number range is deleted; the index stays, because the next row moves into its
        // place.
        if (r->first == r->last) {
            stock.DeleteRow(row);
            continue;
        }
        // Example with 100..109: taking 109 leaves 100..108, taking 100 leaves 101..109, and SL
        // drops by one from its stored value.
        if (*b == r->last) {
            SetNumber(stock, row, "ZZHM", *b - 1);
            DecreaseCount(stock, row, *r);
        } else if (*b == r->first) {
            SetNumber(stock, row, "QSHM", *b + 1);
            DecreaseCount(stock, row, *r);
        } else {
            Split(stock, row, *r, *b);
        }
        // After a split the appended row is visited later, but it does not hold the number, so it
        // is skipped.
        ++row;
    }
}

void LoadKindLimits(KindLimitState& state, const DataSet& limits, const std::string& kind)
{
    // An empty dataset, as Load leaves after a reply that is no packet, keeps the state from
    // before.
    if (limits.RowCount() == 0)
        return;
    const auto row = RowOfKind(limits, kind);
    if (!row) {
        // With singleMax at 0, any positive total not already above remaining is refused as above
        // the single maximum.
        state.singleMax = 0;
        return;
    }
    state.remaining = FenOrZero(limits.Text(*row, "KKJE"));
    state.singleMax = FenOrZero(limits.Text(*row, "DZZD_JE"));
    state.advert = limits.Text(*row, "GGY");
    state.enabled = limits.Text(*row, "SQFP_BJ");
}

void ReduceRemainingLimit(KindLimitState& state, DataSet& limits, const std::string& kind, Fen amount)
{
    const auto row = RowOfKind(limits, kind);
    if (!row)
        return;
    // State and dataset change together, so loading the kind again from the same dataset gives the
    // lowered value. Example: 100000 fen less 2500 writes 97500.
    state.remaining -= amount;
    limits.SetText(*row, "KKJE", PlainFen(state.remaining));
}

LimitCheck CheckAmount(const KindLimitState& state, Fen total)
{
    // The first failing test decides. With remaining 50000 and singleMax 10000, a total of 60000
    // is AboveRemaining though it is above both, 20000 is AboveSingleMax, and 0 is NotPositive
    // whatever the limits.
    if (total <= 0)
        return LimitCheck::NotPositive;
    if (total > state.remaining)
        return LimitCheck::AboveRemaining;
    if (total > state.singleMax)
        return LimitCheck::AboveSingleMax;
    return LimitCheck::Accepted;
}

const char* LimitMessage(LimitCheck check)
{
    switch (check) {
    case LimitCheck::NotPositive:
        return NotPositiveText;
    case LimitCheck::AboveRemaining:
        return AboveRemainingText;
    case LimitCheck::AboveSingleMax:
        return AboveSingleMaxText;
    case LimitCheck::Accepted:
        break;
    }
    return "";
}

void LoadOfflineKindLimits(OfflineKindLimits& state, const DataSet& offline, const std::string& kind)
{
    const auto row = RowOfKind(offline, kind);
    if (!row) {
        // Without a row only DZZDJE is set; the other fields keep their earlier values.
        state.DZZDJE = "0.00";
        return;
    }
    const std::string lx = offline.Text(*row, "XKJE_LX");
    // An empty XKJE_LX is held as "0", so the refusal text names a number.
    state.XKJE_LX = lx.empty() ? "0" : lx;
    state.DZZDJE = offline.Text(*row, "DZZDJE");
    state.XKZS = offline.Text(*row, "XKZS");
    state.XKJE_ALL = offline.Text(*row, "XKJE_ALL");
}

std::string OfflineLimitRefusal(const OfflineKindLimits& state, Fen total)
{
    // A limit that is no amount counts as 0, so with XKJE_LX "0" any total of 1 fen or more is
    // refused here; a total of 0 or less passes both tests.
    if (total > ParseFen(state.XKJE_LX).value_or(0))
        return "开票金额不能大于【限制开具金额:" + state.XKJE_LX + "】";
    if (total > ParseFen(state.DZZDJE).value_or(0))
        return "开票金额大于【单张最大金额:" + state.DZZDJE + "】不能开具";
    return {};
}

} // namespace kvnt
