#include "cli/IssueCommand.h"

#include "cli/DraftFile.h"
#include "cli/InvoiceJson.h"
#include "foundation/Helpers.h"
#include "invoicing/IndustryList.h"
#include "invoicing/InvoiceKind.h"
#include "invoicing/InvoicePrinter.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/PageInput.h"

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

// What the page would have filled in by itself: the first free NO., the detailed industry's
// name, and a real-estate line amount of area times price.
void CompleteDraft(InvoiceDraft& draft, const InvoiceSession& session, LocalStore& store, Prompter& prompter)
{
    if (Trim(draft.YS_FP_DM).empty() && Trim(draft.YS_FP_HM).empty()) {
        const std::string first = session.FirstNumber(draft.FPZL_DM, prompter);
        draft.YS_FP_DM = first.substr(0, std::min<std::size_t>(first.size(), CodeLength));
        draft.YS_FP_HM = first.size() > CodeLength ? first.substr(CodeLength) : std::string();
    }
    if (!draft.HYMX_DM.empty()) {
        for (const Industry& detail : DetailedIndustries(store, draft.HY_DM))
            if (detail.key == draft.HYMX_DM)
                draft.HYMX_MC = detail.name;
        if (draft.HYMX_MC.empty())
            draft.HYMX_DM.clear();  // not a choice the page offers: the check reports it
    }
    for (DraftLine& line : draft.lines) {
        if (line.checked && Trim(line.amount).empty() && !line.JZMJ.empty() && !line.DJ.empty())
            line.amount = AreaTimesPrice(line.JZMJ, line.DJ).value_or("");
    }
}

int ExitOf(IssueResult result)
{
    switch (result) {
    case IssueResult::Issued:
    case IssueResult::KeyRefused:
        return Done;
    case IssueResult::StoreFailed:
    case IssueResult::Blocked:
        return NotStored;
    case IssueResult::Unknown:
    case IssueResult::Held:
        return OutcomeUnknown;
    default:
        return NotDone;
    }
}

} // namespace

int RunIssue(const IssueOptions& options, const std::string& executablePath)
{
    InvoiceDraft draft;
    try {
        draft = ParseDraft(ReadFile(options.draftFile));
    } catch (const std::exception& e) {
        std::cerr << "kvnt: " << e.what() << std::endl;
        return UsageError;
    }
    CliSession s(options.login, executablePath);
    if (const int failed = s.Open(); failed != Done)
        return failed;
    CompleteDraft(draft, s.session, s.store, s.prompter);
    KindLimitState limits;
    s.session.LoadKindLimits(limits, draft.FPZL_DM);

    NotPrintingInvoicePrinter printer;
    if (!s.KeyReady())
        return NotDone;
    IssuingTransaction transaction(
        {s.login, s.config, s.store, s.session, s.prompter, s.clock, s.log, s.client, s.ca, printer, s.Keys()});
    const IssueOutcome outcome = transaction.Issue(draft, limits);
    const int exit = ExitOf(outcome.result);
    if (exit != Done)
        return exit;
    const InvoiceKind& kind = *FindKind(draft.FPZL_DM);
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    AppendRecord(main, outcome.issued);
    for (const InvoiceDetailLine& line : outcome.lines)
        AppendLine(detail, kind, line);
    std::cout << InvoiceJson(main, 0, detail) << std::endl;
    return s.Print(outcome.issued.KPJL_LSH, options.pdfFile);
}

} // namespace kvnt::cli
