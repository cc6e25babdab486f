/*
 * Loads the record an issue layout prints. It takes the main row through IssueMainQuery from the
 * table IssueTable picks and the detail rows through the layout's own query, both bound to one
 * KPJL_LSH. It then adds the login's tax office for Login boxes.
 */
#include "printing/IssueRecord.h"

#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"

namespace kvnt {
namespace {

LayoutRecord::Row RowOf(const StoreRow& row)
{
    LayoutRecord::Row out;
    for (const std::string& column : row.Columns())
        out[column] = row.Text(column);
    return out;
}

} // namespace

std::string IssueMainQuery(const PrintLayout& layout, IssueTable table)
{
    const char* from = table == IssueTable::Issued ? "网络发票开票记录主表" : "打印调试";
    return "SELECT " + std::string(layout.mainColumns) + " FROM  " + from + " WHERE 开票记录流水号=:A1 ";
}

LayoutRecord LoadIssueRecord(LocalStore& store, const PrintLayout& layout, const std::string& kpjlLsh,
                             IssueTable table, const LoginContext& login)
{
    const StoreParams params{{":A1", kpjlLsh}};
    LayoutRecord record;
    const std::vector<StoreRow> main = store.Query(IssueMainQuery(layout, table), params);
    // Without a main row, hasMain stays false, the detail query is skipped and the login row stays
    // empty.
    if (main.empty())
        return record;
    record.hasMain = true;
    record.main = RowOf(main.front());
    for (const StoreRow& row : store.Query(std::string(layout.detailQuery), params))
        record.details.push_back(RowOf(row));
    record.login = {{"SWJG_MC", login.SWJG_MC}, {"SWJG_DM", login.SWJG_DM}};
    return record;
}

} // namespace kvnt
