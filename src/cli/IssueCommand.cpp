/*
 * Runs `kvnt issue`: the draft file is read and parsed first, then an online or offline session is
 * opened, the draft completed and readiness checked before issuing with a printer that prints
 * nothing. The IssueResult maps to an exit code; only on Done is the outcome rebuilt into
 * datasets, written as JSON to stdout and then printed through the session.
 */
#include "cli/IssueCommand.h"

#include "cli/DraftFile.h"
#include "cli/InvoiceJson.h"
#include "invoicing/DraftCompletion.h"
#include "values/InvoiceKind.h"
#include "printing/InvoicePrinter.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/OfflineIssuing.h"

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

// Issued and KeyRefused both end as Done; any result not listed ends as NotDone.
int ExitOf(IssueResult result)
{
    switch (result) {
    case IssueResult::Issued:
    case IssueResult::KeyRefused:
        return Done;
    case IssueResult::StoreFailed:  // offline: in the key, stored from it by the next run
    case IssueResult::Blocked:
        return NotStored;
    case IssueResult::Unknown:
    case IssueResult::Held:
        return OutcomeUnknown;
    default:
        return NotDone;
    }
}

// Online: the transaction of the issuing page, after the session's login, stock and settlement.
int IssueOnline(CliSession& s, InvoiceDraft& draft, IssueOutcome& outcome)
{
    if (const int failed = s.Open(); failed != Done)
        return failed;
    CompleteDraft(draft, s.store, [&] { return s.session.FirstNumber(draft.FPZL_DM, s.prompter); });
    if (!s.KeyReady())
        return NotDone;
    NotPrintingInvoicePrinter printer;
    outcome = s.IssueOnline(draft, s.prompter, printer);
    return ExitOf(outcome.result);
}

// Offline: the checks of the issue button, then the offline transaction.
int IssueOffline(CliSession& s, InvoiceDraft& draft, IssueOutcome& outcome)
{
    if (const int failed = s.OpenOffline(); failed != Done)
        return failed;
    // Offline the first number comes from the key's own stock rather than the session's.
    CompleteDraft(draft, s.store, [&] { return s.FirstKeyNumber(draft.FPZL_DM); });
    if (!s.OfflineReady())
        return NotDone;
    NotPrintingInvoicePrinter printer;
    outcome = s.IssueOffline(draft, s.prompter, printer);
    return ExitOf(outcome.result);
}

} // namespace

int RunIssue(const IssueOptions& options, const std::string& executablePath)
{
    InvoiceDraft draft;
    try {
        // A missing file or a bad draft ends as UsageError before any session is created.
        draft = ParseDraft(ReadFile(options.draftFile));
    } catch (const std::exception& e) {
        std::cerr << "kvnt: " << e.what() << std::endl;
        return UsageError;
    }
    CliSession s(options.login, executablePath);
    IssueOutcome outcome;
    const int exit = options.offline ? IssueOffline(s, draft, outcome) : IssueOnline(s, draft, outcome);
    if (exit != Done)
        return exit;
    // ParseDraft refused any kind FindKind does not know, so the pointer is not null here.
    const InvoiceKind& kind = *FindKind(draft.FPZL_DM);
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    // main holds only this record, so row 0 below is the issued invoice.
    AppendRecord(main, outcome.issued);
    for (const InvoiceDetailLine& line : outcome.lines)
        AppendLine(detail, kind, line);
    std::cout << InvoiceJson(main, 0, detail) << std::endl;
    // Once the JSON is out, the exit code is whatever Print returns.
    return s.Print(outcome.issued.KPJL_LSH, options.pdfFile);
}

} // namespace kvnt::cli
