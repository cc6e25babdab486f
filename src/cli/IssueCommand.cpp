#include "cli/IssueCommand.h"

#include "cli/DraftFile.h"
#include "cli/OnlineSession.h"
#include "cli/PrintCommand.h"
#include "cli/StderrPrompter.h"
#include "invoicing/DraftCompletion.h"
#include "invoicing/InvoiceKind.h"
#include "invoicing/IssuingTransaction.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

namespace kvnt::cli {
namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("草稿文件无法读取：" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

nlohmann::ordered_json FieldsJson(const DataSet& table, std::size_t row)
{
    nlohmann::ordered_json out;
    for (std::size_t c = 0; c < table.Columns().size(); ++c)
        out[table.Columns()[c].name] = table.Text(row, c);
    return out;
}

// The issued invoice with the record's field names; money as two-decimal texts, exact.
std::string IssuedJson(const InvoiceKind& kind, const IssueOutcome& outcome)
{
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    AppendRecord(main, outcome.issued);
    nlohmann::ordered_json out = FieldsJson(main, 0);
    out["lines"] = nlohmann::ordered_json::array();
    for (const InvoiceDetailLine& line : outcome.lines)
        out["lines"].push_back(FieldsJson(detail, AppendLine(detail, kind, line)));
    return out.dump(2);
}

int ExitOf(IssueResult result)
{
    switch (result) {
    case IssueResult::Issued:
    case IssueResult::KeyRefused:
        return IssuedAndStored;
    case IssueResult::StoreFailed:
    case IssueResult::Blocked:
        return NotStored;
    case IssueResult::Unknown:
    case IssueResult::Held:
        return OutcomeUnknown;
    default:
        return NotIssued;
    }
}

} // namespace

int RunIssue(const IssueOptions& options, const std::string& executablePath)
{
    StderrPrompter prompter(options.yes);
    InvoiceDraft draft;
    try {
        draft = ParseDraft(ReadFile(options.draftFile));
    } catch (const std::exception& e) {
        std::cerr << "kvnt: " << e.what() << std::endl;
        return UsageError;
    }
    OnlineSession online({options.user, options.subUser, options.password, options.home}, executablePath, prompter);
    if (const int exit = online.Open(); exit != IssuedAndStored)
        return exit;
    CompleteDraft(draft, online.session, online.store, prompter);
    KindLimitState limits;
    online.session.LoadKindLimits(limits, draft.FPZL_DM);
    const IssueOutcome outcome = IssuingTransaction(online.Ports()).Issue(draft, limits);
    const int exit = ExitOf(outcome.result);
    if (exit != IssuedAndStored)
        return exit;
    std::cout << IssuedJson(*FindKind(draft.FPZL_DM), outcome) << std::endl;
    if (options.pdfFile.empty())
        return IssuedAndStored;
    try {
        WriteInvoicePdf(online.store, online.config, prompter, online.login, outcome.issued.KPJL_LSH, options.pdfFile);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: 发票已开具，PDF未能写出：" << e.what() << std::endl;
        return PdfNotWritten;
    }
    return IssuedAndStored;
}

} // namespace kvnt::cli
