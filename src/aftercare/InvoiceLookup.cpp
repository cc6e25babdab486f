/*
 * Looks up invoices, both locally and at the bureau, for the after-care window. LocalQuery fills a
 * list from the local issued-invoice table for a date range. getReceiptinfo fetches one invoice
 * from the bureau, checks it is the one asked for, then settles open voids and red-letters and
 * syncs the local status. ServerList puts the fetched main row into the same list columns. Holds
 * and returnYORN check a fetched invoice against a machine code and number, and against the month
 * rule of the chosen mode.
 */
#include "aftercare/InvoiceLookup.h"

#include "aftercare/AftercareSettlement.h"
#include "aftercare/BureauCall.h"
#include "foundation/Clock.h"
#include "foundation/DataSet.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "server/DataPacket.h"
#include "server/ReplyText.h"
#include "values/Digits.h"

#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace kvnt {
namespace {

constexpr const char* NoKindText = "请选择发票种类！";
constexpr const char* ConnectionText = "■找不到网络申报的服务器主机，请确认网络畅通及访问方式正确！ --";
constexpr const char* AmountColumn = "开票金额";

// Exactly the columns (and names) of the lookup's two queries.
constexpr const char* LocalSql =
    "SELECT  发票名称, 机打发票代码 as 发票代码,机打发票号码 as 发票号码,印刷发票代码||印刷发票号码 as NO码,"
    "付款方名称,付款方证件号码,开票日期,金额小写 as 开票金额 FROM 网络发票开票记录主表 WHERE 开票日期>=:A AND "
    "开票日期<=:B AND 发票状态='1' AND 纳税人流水号=:C AND 发票种类代码=:D AND 分用户号=:E";

// Columns follow LookupColumns order; only the amount column is Currency, and every other column
// is Text.
void DefineList(DataSet& list)
{
    std::vector<DataColumn> columns;
    for (const std::string& name : LookupColumns())
        columns.push_back(name == AmountColumn ? DataColumn{name, ColumnType::Currency, 2, 18}
                                               : DataColumn{name, ColumnType::Text, 255, 0});
    list.Define(std::move(columns));
}

// Every main row carries the code and number asked for: machine-printed ones (queryFlag "1") or
// the printed NO. ("0").
bool AllRowsAre(const DataSet& main, const std::string& queryFlag, const std::string& code,
                const std::string& number)
{
    // Any flag other than "1" checks the printed code and number. An empty main passes, since no
    // row can fail.
    const bool machine = queryFlag == "1";
    for (std::size_t row = 0; row < main.RowCount(); ++row)
        if (main.Text(row, machine ? "JD_FP_DM" : "YS_FP_DM") != code ||
            main.Text(row, machine ? "JD_FP_HM" : "YS_FP_HM") != number)
            return false;
    return true;
}

bool LooksLikeKindCode(const std::string& text)
{
    return DigitsOfLength(text, 7);
}

} // namespace

std::vector<KindChoice> KindChoices(LocalStore& store)
{
    std::vector<KindChoice> out;
    // The shipped rows hold the name in 发票种类代码 and the code in 发票名称; whichever way a row
    // was written, its code is the value that is a kind code.
    for (const StoreRow& row : store.Query("SELECT 发票种类代码, 发票名称 FROM 网络发票代码表 ORDER BY rowid")) {
        const std::string a = Trim(row.Text("发票种类代码"));
        const std::string b = Trim(row.Text("发票名称"));
        // A row where neither field passes the kind-code test is skipped. When both pass, the
        // first field is taken as the code.
        if (LooksLikeKindCode(a))
            out.push_back({a, b});
        else if (LooksLikeKindCode(b))
            out.push_back({b, a});
    }
    return out;
}

const std::vector<std::string>& LookupColumns()
{
    // The order must match both the aliases in LocalSql and the values array in ServerList, which
    // is filled by index.
    static const std::vector<std::string> columns{"发票名称",   "发票代码",       "发票号码", "NO码",
                                                  "付款方名称", "付款方证件号码", "开票日期", AmountColumn};
    return columns;
}

Fen ListTotal(const DataSet& list)
{
    Fen total = 0;
    // Sums the amount column as Fen, the text form that both LocalQuery and ServerList write into
    // it.
    for (std::size_t row = 0; row < list.RowCount(); ++row)
        total += FenOrZero(list.Text(row, AmountColumn));
    return total;
}

void InvoiceLookup::Line(const std::string& text) const
{
    p_.prompter.InfoLine(Timed(text, p_.clock));
}

bool InvoiceLookup::LocalQuery(const std::string& kind, const std::string& from, const std::string& to,
                               DataSet& list)
{
    if (kind.empty()) {
        p_.prompter.ShowWarning(NoKindText);
        return false;
    }
    // The dates are compared as strings, so both must use a format in which text order is date
    // order.
    if (from > to) {
        p_.prompter.ShowInfo("对不起，【开票日期起】不能大于【开票日期止】");
        return false;
    }
    DefineList(list);
    // Straight from the statement into the list, whose columns are the query's; a month holds
    // tens of thousands of rows.
    StoreCursor rows(p_.store, LocalSql, {{":A", from}, {":B", to}, {":C", p_.login.NSRLSH}, {":D", kind},
                                          {":E", p_.login.FYHH}});
    // No row limit is set, so the whole date range is fetched in one go.
    rows.FetchInto(list, std::numeric_limits<std::size_t>::max());
    const std::size_t amount = static_cast<std::size_t>(list.ColumnIndex(AmountColumn));
    // The store's amount is a yuan number, and each one is rewritten as Fen text. For example,
    // 12.5 goes through FenOfYuan as 1250 fen before PlainFen formats it.
    for (std::size_t row = 0; row < list.RowCount(); ++row)
        list.SetText(row, amount, PlainFen(FenOfYuan(list.Number(row, AmountColumn))));
    return true;
}

FetchResult InvoiceLookup::getReceiptinfo(const std::string& kind, const std::string& code,
                                          const std::string& queryFlag, const std::string& number, DataSet& main,
                                          DataSet& detail)
{
    // Settlement runs only after a successful fetch, and then on every one.
    const FetchResult result = Fetch(kind, code, queryFlag, number, main, detail);
    if (result != FetchResult::Loaded)
        return result;
    // What a crash or a lost reply left open is settled now, and the local copy of the fetched
    // invoice takes the bureau's status.
    AftercareSettlement settlement(p_);
    settlement.SettleAll();
    settlement.Follow(main);
    return result;
}

FetchResult InvoiceLookup::Fetch(const std::string& kind, const std::string& code, const std::string& queryFlag,
                                 const std::string& number, DataSet& main, DataSet& detail)
{
    // Both outputs are cleared first, so any result other than Loaded leaves them empty.
    main = DataSet();
    detail = DataSet();
    const BureauCall call(p_, "getfpinfo", BureauCall::Shape::Full);
    const std::string url = call.Url({{"FPZL_DM", kind}, {"DZFP_DM", code}, {"DZFP_HM", number}, {"CXBJ", queryFlag}});
    if (url.empty())
        return FetchResult::NotSent;
    Line("正在申请下载信息，请稍候...  --");
    const BureauCall::Result result = call.Get(url);
    if (!result.Replied()) {
        call.ReportFailure(result, ConnectionText);
        return FetchResult::Failed;
    }
    if (result.raw.empty()) {
        Line("★操作失败，无返回信息！  --");
        return FetchResult::Failed;
    }
    const std::string text = ReplyText(result.raw);
    if (reply::IsRefusal(text)) {
        p_.prompter.ShowWarning(text);
        return FetchResult::Refused;
    }
    DataSet newMain, newDetail;
    // A packet that parses but has no open main table also counts as a failed download.
    if (!ReadTwoTablePacket(result.raw, newMain, newDetail) || !newMain.IsOpen()) {
        Line("★下载失败！  --");
        return FetchResult::Failed;
    }
    // Guards against a reply about some other invoice; the outputs stay empty.
    if (!AllRowsAre(newMain, queryFlag, code, number)) {
        Line("■服务器返回的不是所查询的发票，请重新查询！ --");
        return FetchResult::Failed;
    }
    main = std::move(newMain);
    detail = std::move(newDetail);
    return FetchResult::Loaded;
}

bool InvoiceLookup::Holds(const DataSet& main, const std::string& kind, const std::string& machineCode,
                          const std::string& machineNumber)
{
    // Every row must be of the given kind, and an empty main is never held.
    for (std::size_t row = 0; row < main.RowCount(); ++row)
        if (main.Text(row, "FPZL_DM") != kind)
            return false;
    return main.RowCount() > 0 && AllRowsAre(main, "1", machineCode, machineNumber);
}

void InvoiceLookup::ServerList(const std::string& kindName, const DataSet& main, DataSet& list)
{
    DefineList(list);
    // An empty main leaves the list defined but with no rows; otherwise only row 0 is used.
    if (main.RowCount() == 0)
        return;
    const std::size_t at = list.AppendRow();
    // Values follow LookupColumns order, and the NO. column joins the printed code and number.
    const std::string values[] = {kindName,
                                  main.Text(0, "JD_FP_DM"),
                                  main.Text(0, "JD_FP_HM"),
                                  main.Text(0, "YS_FP_DM") + main.Text(0, "YS_FP_HM"),
                                  main.Text(0, "FKF_MC"),
                                  main.Text(0, "FKF_ZJHM"),
                                  main.Text(0, "KP_RQ"),
                                  PlainFen(FenOrZero(main.Text(0, "JEXX")))};
    for (std::size_t column = 0; column < LookupColumns().size(); ++column)
        list.SetText(at, LookupColumns()[column], values[column]);
}

bool InvoiceLookup::returnYORN(ProcessingMode mode, const DataSet& main) const
{
    // With no main row, an empty issue date is compared.
    const std::string issued = main.RowCount() ? main.Text(0, "KP_RQ") : std::string();
    const std::string months = CompareMonths(issued, p_.login.ServerDate);
    // Returns true when the operation must stop, after showing an info line. Red-letter needs
    // CompareMonths to give "1" and void needs "0"; any other mode passes.
    if (mode == ProcessingMode::RedLetter && months != "1") {
        p_.prompter.InfoLine("★对不起您的操作有误，非本月开具的发票才能做红字。");
        return true;
    }
    if (mode == ProcessingMode::Void && months != "0") {
        p_.prompter.InfoLine("★对不起您的操作有误，只有本月的发票才能作废。");
        return true;
    }
    return false;
}

} // namespace kvnt
