/*
 * Supplies the daily list's columns, its SQL and its footer totals to the shared list machinery.
 * Start picks the single-day or date-range query and hands it to InvoiceList::Start. That call
 * throws unless every field named in Columns appears among the query's result aliases. Footers
 * runs a separate grouped query through Totals and fills three footer rows from the per-status
 * sums and counts. The bind names in each SQL text must match the maps passed with it, which
 * differ between the list and totals queries.
 */
#include "reports/DayList.h"

#include "foundation/Clock.h"
#include "foundation/LocalStore.h"
#include "reports/InvoiceList.h"
#include "reports/ListSql.h"

namespace kvnt {
namespace {

// The constant 1 for 序号 is only a placeholder: that column has kind RowNumber, so InvoiceList
// shows the display position plus one instead. Statuses 0, 1 and 2 get their own texts, and any
// other value is shown as 红字.
const std::string ListColumns =
    "SELECT 1 as 序号,发票名称,印刷发票代码||印刷发票号码 as NO码,机打发票代码 as 发票代码,机打发票号码 as 发票号码," +
    std::string(AmountInFen) +
    " as 开票金额,纳税人名称 as 收款方名称,付款方名称,"
    "iif(发票状态='0','作废',iif(发票状态='1','正常',iif(发票状态='2','被红字','红字'))) as 发票状态,"
    "开票日期 FROM 网络发票开票记录主表 ";
// The status column of the table, not the status text of the result that has the same name.
const std::string ListOrder = " ORDER BY 开票日期,网络发票开票记录主表.发票状态,NO码";

// The single-day query binds :A, :B and :D with no :C, and GetDayList must pass exactly those
// names.
const std::string ByDate = ListColumns + "WHERE 开票日期=:A AND 纳税人流水号=:B AND 分用户号=:D" + ListOrder;
const std::string ByRange =
    ListColumns + "WHERE 开票日期>=:A AND 开票日期<=:B AND 纳税人流水号=:C AND 分用户号=:D" + ListOrder;

// Every status's sum and count in one pass.
const std::string TotalsSelect =
    "SELECT 发票状态,sum(" + std::string(AmountInFen) + ") as 金额,COUNT(印刷发票代码) as 数量 FROM 网络发票开票记录主表 ";
// The totals queries start their bind names at :B, matching the maps in Totals rather than the
// list queries.
const std::string TotalsByDate = TotalsSelect + "WHERE 开票日期=:B AND 纳税人流水号=:C AND 分用户号=:D GROUP BY 发票状态";
const std::string TotalsByRange =
    TotalsSelect + "WHERE 开票日期>=:B AND 开票日期<=:C AND 纳税人流水号=:D AND 分用户号=:E GROUP BY 发票状态";

} // namespace

// Each field must equal a result alias of the list SQL; the numbers are column widths.
std::vector<ListColumn> DayList::Columns() const
{
    using K = CellKind;
    using S = SheetFormat;
    return {
        {"序号", 100, K::RowNumber, S::Text},  {"发票名称", 200, K::Text, S::Text},
        {"NO码", 150, K::Text, S::Text},       {"发票代码", 100, K::Text, S::Text},
        {"发票号码", 100, K::Text, S::Text},   {"开票金额", 100, K::Fen, S::Money},
        {"收款方名称", 240, K::Text, S::Text}, {"付款方名称", 200, K::Text, S::Text},
        {"发票状态", 100, K::Text, S::Text},   {"开票日期", 100, K::Text, S::Text},
    };
}

void DayList::GetDayList(InvoiceList& list, const std::string& date)
{
    list.Start(store_, ByDate, {{":A", date}, {":B", nsrlsh_}, {":D", fyhh_}});
}

void DayList::GetDayListtoLength(InvoiceList& list, const std::string& start, const std::string& end)
{
    list.Start(store_, ByRange, {{":A", start}, {":B", end}, {":C", nsrlsh_}, {":D", fyhh_}});
}

void DayList::Start(InvoiceList& list, const ListQuery& query)
{
    if (query.range)
        GetDayListtoLength(list, query.start, query.end);
    else
        GetDayList(list, query.date);
}

DayTotals DayList::Totals(const ListQuery& query)
{
    const auto rows = query.range ? store_.Query(TotalsByRange, {{":B", query.start},
                                                                 {":C", query.end},
                                                                 {":D", nsrlsh_},
                                                                 {":E", fyhh_}})
                                  : store_.Query(TotalsByDate, {{":B", query.date}, {":C", nsrlsh_}, {":D", fyhh_}});
    DayTotals totals;
    for (const StoreRow& row : rows) {
        // GROUP BY gives each status at most one row; a status with no invoices stays out of the
        // maps and reads as 0 through DayTotals.
        totals.amount[row.Text("发票状态")] = row.Integer("金额");
        totals.count[row.Text("发票状态")] = row.Integer("数量");
    }
    return totals;
}

std::vector<FooterRow> DayList::Footers(const InvoiceList& list, const ListQuery& query)
{
    const DayTotals totals = Totals(query);
    // Each footer row is as wide as the list and fills only the name, count and amount cells; the
    // three columns must exist in the list.
    const auto row = [&](const char* title, std::int64_t count, Fen amount) {
        FooterRow footer(list.Columns().size());
        footer[static_cast<std::size_t>(list.ColumnIndex("发票名称"))] = title;
        footer[static_cast<std::size_t>(list.ColumnIndex("NO码"))] = std::to_string(count) + " 张";
        footer[static_cast<std::size_t>(list.ColumnIndex("开票金额"))] = PlainNumber(amount);
        return footer;
    };
    return {row("总计(作废)", totals.VoidCount(), totals.VoidAmount()),
            row("总计(红字)", totals.RedCount(), totals.RedAmount()),
            row("总计(有效)", totals.ValidCount(), totals.ValidAmount())};
}

std::string DayList::NoListLine() const
{
    return "★本日没有清单，不能导出！";
}

std::string DayList::ExportName(const LocalDateTime& today) const
{
    return "KVNTRJ" + DateText(today);
}

} // namespace kvnt
