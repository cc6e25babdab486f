/*
 * Renders a MonthComparison in two forms from one row model. Cells turns each difference into
 * twelve strings in the order of Titles, and both the tab-separated text and the .xlsx sheet use
 * them. Verdict sums up the result in one closing line. The sheet differs only in the two amount
 * columns, which it writes as numbers, and it leaves a side's amount blank when that side lacks
 * the invoice.
 */
#include "cli/ReconcileReport.h"

#include "cli/ReportSheet.h"
#include "reports/ListExport.h"

#include <algorithm>
#include <array>

namespace kvnt::cli {
namespace {

using Kind = InvoiceDifference::Kind;

constexpr std::array<const char*, 12> Titles{"差异",     "发票种类代码", "印刷发票代码", "印刷发票号码",
                                             "机打发票代码", "机打发票号码", "开票日期",     "本地状态",
                                             "税务局状态", "本地金额",     "税务局金额",   "处理"};
// Indexes into Titles of the local and bureau amount columns; the sheet writes these two as
// numbers instead of text.
constexpr std::size_t LocalAmount = 9, BureauAmount = 10;

const char* KindText(Kind kind)
{
    switch (kind) {
    case Kind::OnlyLocal:
        return "仅本地有";
    case Kind::OnlyBureau:
        return "仅税务局有";
    case Kind::Status:
        return "状态不同";
    case Kind::Amount:
        return "金额不同";
    }
    // Reached only for a value outside the four kinds; the cell is then empty.
    return "";
}

// The words the lists show for a status.
std::string StatusText(const std::string& status)
{
    static const std::pair<const char*, const char*> words[] = {{"0", "作废"}, {"1", "正常"}, {"2", "被红字"}, {"3", "红字"}};
    for (const auto& [code, word] : words)
        if (status == code)
            return word;
    // Any other code, for example "5", is shown as it is.
    return status;
}

// What a side without the invoice shows: nothing.
std::string AmountText(bool present, Fen amount)
{
    return present ? PlainFen(amount) : std::string();
}

// An OnlyBureau difference has no local invoice, so its local amount stays blank; BureauSide is
// the mirror case for OnlyLocal.
bool LocalSide(const InvoiceDifference& d)
{
    return d.kind != Kind::OnlyBureau;
}

bool BureauSide(const InvoiceDifference& d)
{
    return d.kind != Kind::OnlyLocal;
}

std::array<std::string, Titles.size()> Cells(const InvoiceDifference& d)
{
    return {KindText(d.kind),
            d.FPZL_DM,
            d.YS_FP_DM,
            d.YS_FP_HM,
            d.JD_FP_DM,
            d.JD_FP_HM,
            d.KP_RQ,
            StatusText(d.localStatus),
            StatusText(d.bureauStatus),
            AmountText(LocalSide(d), d.localAmount),
            AmountText(BureauSide(d), d.bureauAmount),
            d.fixed ? "已按税务局改正本地" : ""};
}

std::string Verdict(const MonthComparison& comparison)
{
    // Incompleteness is reported first, even when no difference was found, because an empty list
    // then proves nothing.
    if (!comparison.complete)
        return "对账未完成：有NO.码未能向税务局核对（原因见上），以上只是已核对的部分";
    if (comparison.differences.empty())
        return "本地与税务局一致";
    const auto fixed = std::count_if(comparison.differences.begin(), comparison.differences.end(),
                                     [](const InvoiceDifference& d) { return d.fixed; });
    // Example: 3 differences, 2 of them fixed, give "本地与税务局有3处不一致，已按税务局改正本地2处"; with none fixed
    // the second part is left out.
    std::string text = "本地与税务局有" + std::to_string(comparison.differences.size()) + "处不一致";
    if (fixed > 0)
        text += "，已按税务局改正本地" + std::to_string(fixed) + "处";
    return text;
}

} // namespace

void WriteReconcileText(std::ostream& out, const std::string& month, const MonthComparison& comparison)
{
    out << month << "本地与税务局对账：本地发票" << comparison.local << "张，向税务局核对NO.码" << comparison.asked
        << "个\n";
    // The column titles appear only when at least one difference follows, so an agreeing month
    // shows just the title line and the verdict.
    if (!comparison.differences.empty()) {
        for (std::size_t c = 0; c < Titles.size(); ++c)
            out << (c ? "\t" : "") << Titles[c];
        out << '\n';
    }
    for (const InvoiceDifference& d : comparison.differences) {
        const auto cells = Cells(d);
        for (std::size_t c = 0; c < cells.size(); ++c)
            out << (c ? "\t" : "") << cells[c];
        out << '\n';
    }
    out << Verdict(comparison) << std::endl;
}

void WriteReconcileSheet(const std::string& path, const MonthComparison& comparison)
{
    // The sheet is built in the temporary file that WriteInPlace passes in, and Close runs inside
    // the callback so the file is complete before it is put in place.
    WriteInPlace(path, [&](const std::string& temp) {
        ReportSheet sheet(temp, "对账");
        for (lxw_col_t c = 0; c < Titles.size(); ++c)
            sheet.Text(0, c, Titles[c], true);
        lxw_row_t row = 1;
        for (const InvoiceDifference& d : comparison.differences) {
            const auto cells = Cells(d);
            for (lxw_col_t c = 0; c < cells.size(); ++c)
                if (c != LocalAmount && c != BureauAmount)
                    sheet.Text(row, c, cells[c]);
            if (LocalSide(d))
                sheet.Money(row, LocalAmount, d.localAmount);
            if (BureauSide(d))
                sheet.Money(row, BureauAmount, d.bureauAmount);
            ++row;
        }
        sheet.Columns(static_cast<lxw_col_t>(Titles.size()), 14);
        sheet.Close();
    });
}

} // namespace kvnt::cli
