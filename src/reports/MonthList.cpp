/*
 * Defines the monthly list: its nine columns, one grouped SQL query, a footer of sums, its no-list
 * line and its export name. Start turns a single date into the bounds of its month, or takes a
 * range as given, and hands the SQL with named parameters to InvoiceList::Start. Footers is meant
 * for a list already read to its end: it adds up the whole values of the Fen and Count columns.
 */
#include "reports/MonthList.h"

#include "foundation/Clock.h"
#include "foundation/LocalStore.h"
#include "reports/InvoiceList.h"
#include "reports/ListSql.h"

#include <cstdio>

namespace kvnt {
namespace {

std::string SumWhere(const char* status, const std::string& value)
{
    // For example, SumWhere("1", "1") gives "sum(iif(发票状态='1',1,0))", which counts the rows of
    // status 1; passing Amount instead sums their fen.
    return "sum(iif(发票状态='" + std::string(status) + "'," + value + ",0))";
}

const std::string Amount = AmountInFen;
// Normal amounts and counts add statuses 1 and 2, void uses 0 and red-letter uses 3. There is one
// row per issue date and invoice name. 序号 is a constant 1 because the shown number comes from
// CellKind::RowNumber. :A is the taxpayer, :B and :C are inclusive text bounds and :D is the
// sub-user.
const std::string ByRange =
    "SELECT 1 as 序号,发票名称," + SumWhere("1", Amount) + "+" + SumWhere("2", Amount) + " as 正常开具金额," +
    SumWhere("1", "1") + "+" + SumWhere("2", "1") + " as 正常开具发票数量," + SumWhere("0", Amount) +
    " as 作废发票金额," + SumWhere("0", "1") + " as 作废发票数量," + SumWhere("3", Amount) + " as 红字发票金额," +
    SumWhere("3", "1") +
    " as 红字发票数量,开票日期 FROM 网络发票开票记录主表 WHERE 纳税人流水号=:A AND 开票日期>=:B AND 开票日期<=:C "
    "AND 分用户号=:D GROUP BY 开票日期,发票名称";

// The first and the last possible day of a date's month as texts: "yyyy-mm-01" and "yyyy-mm-31"
// enclose every "yyyy-mm-dd" of that month and of no other.
std::pair<std::string, std::string> MonthBounds(const std::string& date)
{
    // The date must start with "yyyy-mm". For example "2024-02-15" gives "2024-02-01" and
    // "2024-02-31", and comparing texts against those bounds matches every day of February.
    const std::string month = date.substr(0, 7);
    return {month + "-01", month + "-31"};
}

} // namespace

std::vector<ListColumn> MonthList::Columns() const
{
    using K = CellKind;
    using S = SheetFormat;
    return {
        {"序号", 150, K::RowNumber, S::Text},         {"发票名称", 240, K::Text, S::Text},
        {"正常开具金额", 150, K::Fen, S::Money},      {"正常开具发票数量", 200, K::Count, S::Text},
        {"作废发票金额", 150, K::Fen, S::Money},      {"作废发票数量", 150, K::Count, S::Text},
        {"红字发票金额", 150, K::Fen, S::Money},      {"红字发票数量", 150, K::Count, S::Text},
        {"开票日期", 150, K::Text, S::Date},
    };
}

void MonthList::GetDayList(InvoiceList& list, const std::string& date)
{
    const auto [first, last] = MonthBounds(date);
    GetDayListLength(list, first, last);
}

void MonthList::GetDayListLength(InvoiceList& list, const std::string& start, const std::string& end)
{
    list.Start(store_, ByRange, {{":A", nsrlsh_}, {":B", start}, {":C", end}, {":D", fyhh_}});
}

void MonthList::Start(InvoiceList& list, const ListQuery& query)
{
    // A range is used as given, with no rounding to whole months.
    if (query.range)
        GetDayListLength(list, query.start, query.end);
    else
        GetDayList(list, query.date);
}

std::vector<FooterRow> MonthList::Footers(const InvoiceList& list, const ListQuery&)
{
    // One text per column; every column not set below stays empty.
    FooterRow footer(list.Columns().size());
    footer[static_cast<std::size_t>(list.ColumnIndex("发票名称"))] = "总计";
    for (std::size_t column = 0; column < list.Columns().size(); ++column) {
        const CellKind kind = list.Columns()[column].kind;
        if (kind != CellKind::Fen && kind != CellKind::Count)
            continue;
        // Sums are kept as 64-bit integers, fen for Fen columns and plain numbers for Count
        // columns, and PlainFen formats the fen sums.
        std::int64_t sum = 0;
        for (std::size_t row = 0; row < list.RowCount(); ++row)
            sum += list.Whole(row, column);
        footer[column] = kind == CellKind::Fen ? PlainFen(sum) : std::to_string(sum);
    }
    return {footer};
}

std::string MonthList::NoListLine() const
{
    return "★本月没有清单，不能导出！";
}

std::string MonthList::ExportName(const LocalDateTime& today) const
{
    // Uses the first seven characters of DateText for today's date.
    return "KVNTYJ" + DateText(today).substr(0, 7);
}

} // namespace kvnt
