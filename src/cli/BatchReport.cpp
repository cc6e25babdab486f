/*
 * Writes the .xlsx sheets of batch issuing: the result report of a run and the empty template of a
 * batch file, each through WriteInPlace with a ReportSheet built on the temporary path. ResultText
 * gives the result labels used in the report and in the progress lines. The report's column titles
 * and the template's notes are fixed tables kept here.
 */
#include "cli/BatchReport.h"

#include "cli/ReportSheet.h"
#include "reports/ListExport.h"

#include <map>

namespace kvnt::cli {
namespace {

std::string RowsText(const std::vector<int>& rows)
{
    std::string out;
    // Joins row numbers with commas: {3, 4, 7} gives "3,4,7", and no rows give an empty text.
    for (int row : rows)
        out += (out.empty() ? "" : ",") + std::to_string(row);
    return out;
}

// What goes into each column of a batch file.
const std::map<std::string, const char*>& ColumnNotes()
{
    // Built once, on the first call; a template column with no entry here gets no note.
    static const std::map<std::string, const char*> notes{
        {"ID", "发票编号：ID相同的各行是同一张发票的明细行，发票的页面字段取其第一行"},
        {"FPZL_DM", "发票种类：0000011通用，0002011建筑业，0009011销售不动产，0003011、0003012保险业"},
        {"YS_FP_DM", "印刷发票代码（12位）；与号码都不填时用结存中第一个空白号码"},
        {"YS_FP_HM", "印刷发票号码（8位）"},
        {"FKF_MC", "付款方名称"},
        {"FKF_ZJHM", "付款方身份证号/组织机构代码/纳税人识别号"},
        {"KH_DM", "客户代码：客户信息表中的客户，代替付款方名称和证件号码"},
        {"KPR", "开票人"},
        {"BZ", "备注"},
        {"HY_DM", "通用发票：行业代码"},
        {"HYMX_DM", "通用发票：细化行业代码"},
        {"XM_MC", "建筑业、销售不动产：工程（不动产）项目名称"},
        {"XM_BH", "建筑业、销售不动产：项目编号"},
        {"BDCLPH", "销售不动产：楼牌号"},
        {"FKF_BJ", "建筑业：付款方为总包方填1"},
        {"SKF_BJ", "建筑业：收款方为分包方填1"},
        {"MJ_BJ", "销售不动产：0建筑面积，1套内面积"},
        {"DSCCS_JE", "保险业：代收车船税"},
        {"ZNJ_JE", "保险业：滞纳金"},
        {"FHR_MC", "保险业：复核人"},
        {"YWY_MC", "保险业：业务员"},
        {"SKDWDZ", "保险业：收款单位地址"},
        {"GSWZ", "保险业：公司网址"},
        {"KFDH", "保险业：客服电话"},
        {"XM", "明细行，通用发票：项目"},
        {"JSXM", "明细行，建筑业：结算项目"},
        {"WSZ_HM", "明细行，建筑业：完税证号码"},
        {"JZMJ", "明细行，销售不动产：面积"},
        {"DJ", "明细行，销售不动产：单价"},
        {"KXXZ", "明细行，销售不动产：款项性质，如“3.售房款”"},
        {"CBXZ", "明细行，保险业：承保险种"},
        {"BDH", "明细行，保险业：保单批号"},
        {"SM", "明细行，保险业：说明"},
        {"JEXX", "明细行：金额（元，最多两位小数）；销售不动产不填时为面积乘单价"},
        {"JE", "明细行，保险业：保费金额（同JEXX）"},
    };
    return notes;
}

// The first eight titles match the cells array below in order; amount, record serial and reason
// are written to columns 8, 9 and 10 by index, so reordering one needs the other changed too.
const char* const ReportTitles[] = {"ID",       "行号",         "结果",         "发票种类代码", "印刷发票代码", "印刷发票号码",
                                    "机打发票代码", "机打发票号码", "金额",         "开票记录流水号", "原因"};

} // namespace

std::string ResultText(BatchOutcome::Result result)
{
    switch (result) {
    case BatchOutcome::Result::Issued:
        return "已开具";
    case BatchOutcome::Result::IssuedBefore:
        return "此前已开具";
    case BatchOutcome::Result::Refused:
    // Refused and Failed share one label; the reason column tells them apart.
    case BatchOutcome::Result::Failed:
        return "未开具";
    case BatchOutcome::Result::Unknown:
        return "结果未知";
    case BatchOutcome::Result::NotStored:
        return "已开具，未存入本地";
    case BatchOutcome::Result::NotReached:
        // NotReached, and any value outside the listed ones, falls through to the not-handled
        // label.
        break;
    }
    return "未处理";
}

void WriteBatchReport(const std::string& path, const BatchFile& file, const std::vector<BatchOutcome>& outcomes)
{
    WriteInPlace(path, [&](const std::string& temp) {
        ReportSheet sheet(temp, "批量开票结果");
        for (lxw_col_t c = 0; c < std::size(ReportTitles); ++c)
            sheet.Text(0, c, ReportTitles[c], true);
        // Stops at the shorter of the two lists, so invoices with no outcome get no row.
        for (std::size_t i = 0; i < file.invoices.size() && i < outcomes.size(); ++i) {
            const BatchInvoice& invoice = file.invoices[i];
            const BatchOutcome& out = outcomes[i];
            const auto row = static_cast<lxw_row_t>(i + 1);
            const std::string cells[] = {invoice.id,   RowsText(invoice.rows), ResultText(out.result),
                                         invoice.draft.FPZL_DM, out.YS_FP_DM, out.YS_FP_HM,
                                         out.JD_FP_DM, out.JD_FP_HM};
            for (lxw_col_t c = 0; c < std::size(cells); ++c)
                sheet.Text(row, c, cells[c]);
            // The amount is written only when the outcome carries a record serial; otherwise its
            // cell stays empty.
            if (!out.kpjlLsh.empty())
                sheet.Money(row, 8, out.total);
            sheet.Text(row, 9, out.kpjlLsh);
            sheet.Text(row, 10, out.reason);
        }
        sheet.Columns(std::size(ReportTitles), 16);
        // Closed inside the callback so the sheet is complete before WriteInPlace puts it in
        // place.
        sheet.Close();
    });
}

void WriteBatchTemplate(const std::string& path)
{
    WriteInPlace(path, [&](const std::string& temp) {
        ReportSheet sheet(temp, "批量开票");
        const std::vector<std::string> columns = BatchColumns();
        for (lxw_col_t c = 0; c < columns.size(); ++c) {
            sheet.Text(0, c, columns[c], true);
            if (const auto note = ColumnNotes().find(columns[c]); note != ColumnNotes().end())
                sheet.Note(0, c, note->second);
        }
        sheet.Columns(static_cast<lxw_col_t>(columns.size()), 14);
        sheet.Close();
    });
}

} // namespace kvnt::cli
