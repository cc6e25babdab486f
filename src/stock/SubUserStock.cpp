/*
 * Invoice-number arithmetic on stock rows. Each row holds the inclusive range QSHM..ZZHM of one
 * holder (kind, code and FYH_DM), with SL as its count. CutRange takes a range out of the holder's
 * row that contains it, and Merge joins a range onto an adjacent row of the receiving holder.
 * MoveStock chains the two on a copy of the table and commits only when both steps succeed.
 * Exceptions are caught at each public entry and reported through the RangeReport's prompter or
 * log.
 */
#include "stock/SubUserStock.h"

#include "foundation/Clock.h"
#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/Helpers.h"
#include "foundation/Prompter.h"
#include "values/Digits.h"

#include <exception>

namespace kvnt {
namespace {

constexpr const char* RangeLogTag = "toolsSubuserUnit";
constexpr const char* DuplicateLogTag = "UnitConnDataSet";
constexpr const char* DuplicateLogSuffix = "处理分配结存重复问题：";
constexpr const char* MoveLogTag = "分用户分配结存窗体";

struct Range {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

bool IsHolders(const DataSet& stock, std::size_t row, const RangeHolder& h)
{
    return stock.Text(row, "FPZL_DM") == h.kind && stock.Text(row, "FP_DM") == h.code &&
           stock.Text(row, "FYH_DM") == h.holder;
}

std::optional<Range> RangeOf(const DataSet& stock, std::size_t row)
{
    // Callers skip a row whose bounds are unreadable, because the empty optional never matches a
    // range.
    const auto first = RangeNumber(stock.Text(row, "QSHM"));
    const auto last = RangeNumber(stock.Text(row, "ZZHM"));
    if (!first || !last)
        return std::nullopt;
    return Range{*first, *last};
}

void SetRange(DataSet& stock, std::size_t row, const Range& r)
{
    stock.SetText(row, "QSHM", std::to_string(r.first));
    stock.SetText(row, "ZZHM", std::to_string(r.last));
    // The count is inclusive, for example 1001..1050 gives SL 50.
    stock.SetText(row, "SL", std::to_string(r.last - r.first + 1));
}

// A new row of the holder for the range; other fields as given, the rest empty.
void AppendRange(DataSet& stock, const RangeHolder& h, const Range& r, const std::string& kindName,
                 const std::string& nsrlsh, const std::string& office)
{
    const std::size_t row = stock.AppendRow();
    stock.SetText(row, "NSRLSH", nsrlsh);
    stock.SetText(row, "FPZL_DM", h.kind);
    stock.SetText(row, "FP_MC", kindName);
    stock.SetText(row, "FP_DM", h.code);
    stock.SetText(row, "SWJG_DM", office);
    stock.SetText(row, "FYH_DM", h.holder);
    SetRange(stock, row, r);
}

void ReportRangeFault(const RangeReport& report, const std::exception& e)
{
    report.prompter.InfoLine("由纳税人分给分用户结存异常！" + DateTimeText(report.clock.Now()));
    report.log.Write(RangeLogTag, e.what());
}

// Cuts start..end out of the row when it lies at one of the four places; false otherwise.
bool CutFromRow(DataSet& stock, std::size_t row, const Range& r, std::int64_t start, std::int64_t end)
{
    // For a row holding 1001..1050: cutting 1001..1010 leaves 1011..1050, and cutting 1001..1050
    // deletes the row. Cutting 1011..1020 leaves 1001..1010 plus a new row 1021..1050, and cutting
    // 1041..1050 leaves 1001..1040. A range that is not inside the row falls through to false.
    if (start == r.first && end < r.last) {
        SetRange(stock, row, {end + 1, r.last});
    } else if (start == r.first && end == r.last) {
        stock.DeleteRow(row);
    } else if (r.first < start && end < r.last) {
        SetRange(stock, row, {r.first, start - 1});
        // The holder fields read here are unchanged by the SetRange above. AppendRange sets
        // neither NSRJC_LSH nor SQFP_BJ on the new row.
        AppendRange(stock, {stock.Text(row, "FPZL_DM"), stock.Text(row, "FP_DM"), stock.Text(row, "FYH_DM")},
                    {end + 1, r.last}, stock.Text(row, "FP_MC"), stock.Text(row, "NSRLSH"),
                    stock.Text(row, "SWJG_DM"));
    } else if (r.first < start && end == r.last) {
        SetRange(stock, row, {r.first, start - 1});
    } else {
        return false;
    }
    return true;
}

// Returns true only when no row of the holder touches start..end; otherwise it joins the first
// touching row and returns false. Example: the target holds 951..1000 and 1051..1100 and receives
// 1001..1050. Whichever row is met first absorbs the range, the recursive call joins it with the
// other, and the table ends with one row 951..1100.
bool Merge(DataSet& stock, const RangeHolder& h, std::int64_t start, std::int64_t end)
{
    for (std::size_t row = 0; row < stock.RowCount(); ++row) {
        const auto r = IsHolders(stock, row, h) ? RangeOf(stock, row) : std::nullopt;
        if (!r || (r->first != end + 1 && r->last + 1 != start))
            continue;
        const Range joined = r->first == end + 1 ? Range{start, r->last} : Range{r->first, end};
        SetRange(stock, row, joined);
        // The joined range may now touch a third range, which then absorbs this row.
        if (Merge(stock, h, joined.first, joined.last)) {
            for (std::size_t other = 0; other < stock.RowCount(); ++other) {
                const auto o = IsHolders(stock, other, h) ? RangeOf(stock, other) : std::nullopt;
                if (o && o->first == start && o->last == end) {
                    stock.DeleteRow(other);
                    break;
                }
            }
        }
        return false;
    }
    return true;
}

} // namespace

// Accepts "1001", "1001." and "1001.00" as 1001, but not "1001.5". At most 15 digits are allowed,
// which keeps stoll far below the int64 limit.
std::optional<std::int64_t> RangeNumber(const std::string& text)
{
    const std::string t = Trim(text);
    const std::size_t dot = t.find('.');
    const std::string digits = t.substr(0, dot);
    if (!AllDigits(digits) || digits.size() > 15)
        return std::nullopt;
    if (dot != std::string::npos && t.find_first_not_of('0', dot + 1) != std::string::npos)
        return std::nullopt;
    return std::stoll(digits);
}

bool CutRange(DataSet& stock, const RangeHolder& holder, std::int64_t start, std::int64_t end,
              const RangeReport& report)
{
    // Empty table: false without any message, unlike the not-found case below.
    if (stock.RowCount() == 0)
        return false;
    try {
        for (std::size_t row = 0; row < stock.RowCount(); ++row) {
            const auto r = IsHolders(stock, row, holder) ? RangeOf(stock, row) : std::nullopt;
            if (r && CutFromRow(stock, row, *r, start, end))
                return true;
        }
        // Reached only when no holder row contains start..end in one of the four ways CutFromRow
        // handles.
        report.prompter.ShowInfo("查询不到符合条件的号码段！");
    } catch (const std::exception& e) {
        ReportRangeFault(report, e);
    }
    return false;
}

bool MergeRange(DataSet& stock, const RangeHolder& holder, std::int64_t start, std::int64_t end,
                const RangeReport& report)
{
    try {
        return Merge(stock, holder, start, end);
    } catch (const std::exception& e) {
        ReportRangeFault(report, e);
        return false;
    }
}

void RemoveDuplicateRanges(DataSet& stock, const RangeReport& report)
{
    try {
        auto same = [&](std::size_t a, std::size_t b) {
            // Rows compare by QSHM value, FP_DM and FPZL_DM. Two rows whose QSHM is unreadable on
            // both sides also compare equal.
            return RangeNumber(stock.Text(a, "QSHM")) == RangeNumber(stock.Text(b, "QSHM")) &&
                   stock.Text(a, "FP_DM") == stock.Text(b, "FP_DM") &&
                   stock.Text(a, "FPZL_DM") == stock.Text(b, "FPZL_DM");
        };
        // First pass: every later duplicate of a row is marked by setting its SL to "0", and the
        // earlier row is kept.
        for (std::size_t i = 0; i + 1 < stock.RowCount(); ++i) {
            for (std::size_t j = i + 1; j < stock.RowCount(); ++j) {
                if (same(i, j))
                    stock.SetText(j, "SL", "0");
            }
        }
        // Second pass: rows whose SL reads as 0 are deleted from the end backwards, so deleting a
        // row never shifts the rows still to be visited. A row with an unreadable SL is kept.
        for (std::size_t row = stock.RowCount(); row-- > 0;) {
            if (RangeNumber(stock.Text(row, "SL")) == 0)
                stock.DeleteRow(row);
        }
    } catch (const std::exception& e) {
        report.log.Write(DuplicateLogTag, e.what(), DuplicateLogSuffix);
    }
}

std::string DeletionList(const DataSet& stock)
{
    std::string list;
    for (std::size_t row = 0; row < stock.RowCount(); ++row)
        list += (list.empty() ? "'" : ",'") + stock.Text(row, "NSRJC_LSH") + "'";
    return list;
}

std::string CheckStockMove(const StockMoveDraft& draft, const DataSet& stock)
{
    // The order decides which message is shown. A range with unreadable bounds, or a start above
    // its end, gets the generic range error.
    if (draft.targetInvoicing == "1")
        return "分配结存的用户状态为【激活状态】，不能分配发票！";
    if (draft.target.empty())
        return "请选择要分配给予的分用户！";
    if (draft.target == stock.Text(draft.sourceRow, "FYH_DM"))
        return "不能给自己分配结存！";
    if (draft.kindName.empty())
        return "发票种类不能为空！";
    if (Trim(draft.start).empty())
        return "请输入待分发票起始号码！";
    if (Trim(draft.end).empty())
        return "请输入待份发票终止号码！";
    const auto start = RangeNumber(draft.start);
    const auto end = RangeNumber(draft.end);
    if (!start || !end || *start > *end)
        return "您输入的号码段错误，请重新输入。";
    return {};
}

bool MoveStock(DataSet& stock, const StockMoveDraft& draft, const std::string& nsrlsh, const RangeReport& report)
{
    try {
        // Worked on a copy, so that numbers cut from the holder cannot get lost on the way.
        DataSet work = stock;
        const std::size_t row = draft.sourceRow;
        // The cut may delete the source row: what the new row copies is taken first.
        const RangeHolder from{work.Text(row, "FPZL_DM"), work.Text(row, "FP_DM"), work.Text(row, "FYH_DM")};
        const std::string kindName = work.Text(row, "FP_MC");
        const std::string office = work.Text(row, "SWJG_DM");
        // value() throws when a bound is unreadable, as it is for a draft that did not pass
        // CheckStockMove. The catch below reports that as a move failure.
        const Range moved{RangeNumber(draft.start).value(), RangeNumber(draft.end).value()};
        if (!CutRange(work, from, moved.first, moved.last, report))
            return false;
        const RangeHolder to{from.kind, from.code, draft.target};
        // Merge is called directly rather than through MergeRange, so its exceptions reach this
        // catch and the copy is discarded.
        if (Merge(work, to, moved.first, moved.last))
            AppendRange(work, to, moved, kindName, nsrlsh, office);
        stock = std::move(work);
        return true;
    } catch (const std::exception& e) {
        report.prompter.ShowInfo("分配分用户结存异常！");
        report.log.Write(MoveLogTag, e.what());
        return false;
    }
}

} // namespace kvnt
