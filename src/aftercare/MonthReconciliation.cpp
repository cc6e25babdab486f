/*
 * Compares one month of the logged-in user's local invoices with the bureau's and, with fix,
 * brings the local store into line. Compare first asks the bureau about each local invoice of the
 * month (CompareLocal). It then groups the month's invoices by kind and printed code, and asks
 * about every other number in each code's gap (AskNumbers over NumbersOfMonth). Each ask raises
 * out.asked. The first fetch that does not come back Loaded ends the run with complete still
 * false. StoreFetched writes a bureau invoice the store lacks through the same journalled commands
 * that issuing uses.
 */
#include "aftercare/MonthReconciliation.h"

#include "aftercare/AftercareSettlement.h"
#include "aftercare/InvoiceLookup.h"
#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/IssuedReply.h"
#include "invoicing/JournalledCommand.h"
#include "invoicing/Stock.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace kvnt {
namespace {

constexpr const char* ErrorTag = "月度对账";

bool InMonth(const std::string& date, const std::string& month)
{
    // A prefix test on month plus "-", so "2020-1" does not match a date of month "2020-11"; it
    // agrees with the LIKE month-% of the queries.
    return date.rfind(month + "-", 0) == 0;
}

InvoiceDifference DifferenceOf(InvoiceDifference::Kind kind, const InvoiceRecord& r)
{
    InvoiceDifference d;
    d.kind = kind;
    d.FPZL_DM = r.FPZL_DM;
    d.YS_FP_DM = r.YS_FP_DM;
    d.YS_FP_HM = r.YS_FP_HM;
    d.JD_FP_DM = r.JD_FP_DM;
    d.JD_FP_HM = r.JD_FP_HM;
    d.KP_RQ = r.KP_RQ;
    return d;
}

} // namespace

std::vector<std::int64_t> NumbersOfMonth(const std::vector<std::int64_t>& month,
                                         const std::vector<std::int64_t>& otherLocal,
                                         const std::vector<std::pair<std::int64_t, std::int64_t>>& free)
{
    // month must not be empty, since both iterators are dereferenced; Compare only calls
    // AskNumbers for groups with at least one parsed number.
    const auto [lowest, highest] = std::minmax_element(month.begin(), month.end());
    std::optional<std::int64_t> previous;  // the last number below the month's known not to be in it
    std::optional<std::int64_t> next;      // the first one above
    const auto above = [&next](std::int64_t n) { next = next ? std::min(*next, n) : n; };
    for (const std::int64_t n : otherLocal) {
        if (n < *lowest)
            previous = previous ? std::max(*previous, n) : n;
        else if (n > *highest)
            above(n);
    }
    // A stock range reaching above the month's highest caps the gap at its own first number, or at
    // highest+1 when the range starts inside or below the month.
    for (const auto& [first, last] : free)
        if (last > *highest)
            above(std::max(first, *highest + 1));
    // Example: month {105,107}, otherLocal {100,103,120}, free {(110,130)}: previous is 103 and
    // next is min(120,110)=110, so the range is 104..109; no number in it is free, so all six are
    // returned.
    const std::int64_t lower = previous ? *previous + 1 : *lowest;
    const std::int64_t upper = next ? *next - 1 : *highest;
    const auto isFree = [&free](std::int64_t n) {
        return std::any_of(free.begin(), free.end(), [n](const auto& r) { return r.first <= n && n <= r.second; });
    };
    std::vector<std::int64_t> numbers;
    // Local numbers stay in the result; AskNumbers skips them through its own set.
    for (std::int64_t n = lower; n <= upper; ++n)
        if (!isFree(n))
            numbers.push_back(n);
    return numbers;
}

// The month's invoices of one printed code, and the code's other local numbers.
struct MonthReconciliation::Group {
    std::string kind, code;
    std::vector<std::int64_t> month, other;
};

MonthComparison MonthReconciliation::Compare(const std::string& month, bool fix)
{
    MonthComparison out;
    // Sorted by kind, code and number, so the bureau is asked in that order and a stop leaves a
    // predictable prefix done.
    const std::vector<StoreRow> rows = p_.store.Query(
        "SELECT * FROM 网络发票开票记录主表 WHERE 纳税人流水号=:nsr AND 分用户号=:fyhh AND 开票日期 LIKE :month"
        " ORDER BY 发票种类代码, 印刷发票代码, 印刷发票号码",
        {{":nsr", p_.login.NSRLSH}, {":fyhh", p_.login.FYHH}, {":month", month + "-%"}});
    out.local = static_cast<int>(rows.size());
    std::map<std::pair<std::string, std::string>, Group> groups;
    for (const StoreRow& row : rows) {
        // Any local invoice that cannot be asked ends the whole comparison at once, before the gap
        // search of any group.
        if (!CompareLocal(row, fix, out))
            return out;
        // The group is created on first use; kind and code are rewritten with the same values on
        // later rows.
        Group& group = groups[{row.Text("发票种类代码"), row.Text("印刷发票代码")}];
        group.kind = row.Text("发票种类代码");
        group.code = row.Text("印刷发票代码");
        // A printed number that does not parse is still compared on its own, but it takes no part
        // in the gap search.
        if (const auto n = ParseNumber(row.Text("印刷发票号码")))
            group.month.push_back(*n);
    }
    for (auto& [name, group] : groups) {
        // Every local invoice of the code outside the month becomes a bound for NumbersOfMonth, so
        // the search stops at another month's invoices.
        for (const StoreRow& row : p_.store.Query(
                 "SELECT 印刷发票号码, 开票日期 FROM 网络发票开票记录主表 WHERE 纳税人流水号=:nsr AND 分用户号=:fyhh"
                 " AND 发票种类代码=:kind AND 印刷发票代码=:code",
                 {{":nsr", p_.login.NSRLSH}, {":fyhh", p_.login.FYHH}, {":kind", group.kind}, {":code", group.code}}))
            if (const auto n = ParseNumber(row.Text("印刷发票号码")); n && !InMonth(row.Text("开票日期"), month))
                group.other.push_back(*n);
        // A group whose numbers all failed to parse has no month bounds, so it is skipped.
        if (!group.month.empty() && !AskNumbers(group, month, fix, out))
            return out;
    }
    out.complete = true;
    return out;
}

bool MonthReconciliation::CompareLocal(const StoreRow& row, bool fix, MonthComparison& out)
{
    const InvoiceRecord local = RecordFromStoreRow(row);
    DataSet main, detail;
    ++out.asked;
    // A Loaded reply may hold no row: the bureau has nothing on this printed code and number.
    if (InvoiceLookup(p_).Fetch(local.FPZL_DM, local.YS_FP_DM, "0", local.YS_FP_HM, main, detail) !=
        FetchResult::Loaded)
        return false;
    InvoiceDifference d = DifferenceOf(InvoiceDifference::Kind::OnlyLocal, local);
    d.localStatus = local.FPZT;
    d.localAmount = local.JEXX;
    if (main.RowCount() == 0) {
        out.differences.push_back(d);
        return true;
    }
    const InvoiceRecord bureau = RecordFromRow(main, 0);
    d.bureauStatus = bureau.FPZT;
    d.bureauAmount = bureau.JEXX;
    // Status and amount are checked apart, so one invoice can give two differences; d is copied at
    // each push_back.
    if (bureau.FPZT != local.FPZT) {
        d.kind = InvoiceDifference::Kind::Status;
        if (fix) {
            // After Follow, the store is read again, and fixed is true only if the row now holds
            // the bureau's status.
            AftercareSettlement(p_).Follow(main);
            const auto now = p_.store.Query("SELECT 发票状态 FROM 网络发票开票记录主表 WHERE 开票记录流水号=:lsh",
                                            {{":lsh", local.KPJL_LSH}});
            d.fixed = !now.empty() && now.front().Text("发票状态") == bureau.FPZT;
        }
        out.differences.push_back(d);
    }
    if (bureau.JEXX != local.JEXX) {
        d.kind = InvoiceDifference::Kind::Amount;
        // Amounts are never corrected, and this clears a fixed flag carried over from the status
        // entry.
        d.fixed = false;
        out.differences.push_back(d);
    }
    return true;
}

bool MonthReconciliation::AskNumbers(const Group& group, const std::string& month, bool fix, MonthComparison& out)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> free;
    // Only stock rows of this group's kind and code whose first and last numbers both parse become
    // free ranges.
    for (std::size_t row = 0; row < stock_.RowCount(); ++row) {
        const auto first = ParseNumber(stock_.Text(row, "QSHM"));
        const auto last = ParseNumber(stock_.Text(row, "ZZHM"));
        if (stock_.Text(row, "FPZL_DM") == group.kind && stock_.Text(row, "FP_DM") == group.code && first && last)
            free.emplace_back(*first, *last);
    }
    // The numbers held locally in any month; none of them is asked of the bureau again.
    std::set<std::int64_t> local(group.month.begin(), group.month.end());
    local.insert(group.other.begin(), group.other.end());
    InvoiceLookup lookup(p_);
    for (const std::int64_t n : NumbersOfMonth(group.month, group.other, free)) {
        if (local.count(n))
            continue;
        DataSet main, detail;
        ++out.asked;
        if (lookup.Fetch(group.kind, group.code, "0", NumberText(n), main, detail) != FetchResult::Loaded)
            return false;
        if (main.RowCount() == 0)
            continue;
        const InvoiceRecord bureau = RecordFromRow(main, 0);
        // Another month's invoice, or another sub-user's, is not this comparison's.
        if (!InMonth(bureau.KP_RQ, month) || bureau.FYHH != p_.login.FYHH)
            continue;
        InvoiceDifference d = DifferenceOf(InvoiceDifference::Kind::OnlyBureau, bureau);
        d.bureauStatus = bureau.FPZT;
        d.bureauAmount = bureau.JEXX;
        // Short-circuit: StoreFetched runs only with fix, so a plain comparison never writes.
        d.fixed = fix && StoreFetched(main, detail);
        out.differences.push_back(d);
    }
    return true;
}

// The bureau's invoice stored as the journal's settlement stores an answer: checked to be one
// invoice of this taxpayer whose lines add up, a red-letter invoice with its target red-lettered.
bool MonthReconciliation::StoreFetched(const DataSet& main, const DataSet& detail)
{
    const InvoiceRecord r = RecordFromRow(main, 0);
    const InvoiceKind* kind = FindKind(r.FPZL_DM);
    // The fetched invoice is checked as the answer to a getfpinfo request for its own printed code
    // and number, this taxpayer and its amount.
    const Journal::Request asked{"getfpinfo", r.FPZL_DM, r.YS_FP_DM, r.YS_FP_HM, p_.login.NSRLSH, r.JEXX};
    if (!kind || !kind->Issuable() || !AnswersRequest(asked, *kind, main, detail)) {
        p_.log.Write(ErrorTag, "getfpinfo: the invoice on " + r.YS_FP_DM + r.YS_FP_HM + " cannot be stored");
        return false;
    }
    // Status "3" is stored through the red-letter command, which also red-letters the target;
    // every other status is stored as a plain saved invoice.
    const JournalledCommand& command = r.FPZT == "3" ? RedLetterCommand() : SaveInvoiceCommand();
    try {
        // Any exception from the store is logged under this file's error tag, and the invoice is
        // reported as not fixed.
        command.store(p_.store, *kind, main, detail, std::nullopt);
    } catch (const std::exception& e) {
        p_.log.Write(ErrorTag, e.what());
        return false;
    }
    return true;
}

} // namespace kvnt
