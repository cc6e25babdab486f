#include "cli/IssueCommand.h"

#include "cli/DraftFile.h"
#include "cli/InvoiceJson.h"
#include "foundation/Helpers.h"
#include "invoicing/IndustryList.h"
#include "invoicing/InvoiceKind.h"
#include "invoicing/InvoicePrinter.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/OfflineIssuing.h"
#include "invoicing/PageInput.h"

#include <fstream>
#include <functional>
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

// What the page would have filled in by itself: the NO. when the draft has none (firstNumber, the
// 20 characters of code and number), the detailed industry's name, and a real-estate line amount
// of area times price.
void CompleteDraft(InvoiceDraft& draft, LocalStore& store, const std::function<std::string()>& firstNumber)
{
    if (Trim(draft.YS_FP_DM).empty() && Trim(draft.YS_FP_HM).empty()) {
        const std::string first = firstNumber();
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
    KindLimitState limits;
    s.session.LoadKindLimits(limits, draft.FPZL_DM);
    if (!s.KeyReady())
        return NotDone;
    NotPrintingInvoicePrinter printer;
    IssuingTransaction transaction(
        {s.login, s.config, s.store, s.session, s.prompter, s.clock, s.log, s.client, s.ca, printer, s.Keys()});
    outcome = transaction.Issue(draft, limits);
    return ExitOf(outcome.result);
}

// The first NO. of the key's stock for the kind ("" when the key has none).
std::string FirstKeyNumber(TaxKeyPorts& key, const std::string& kind)
{
    DataSet stock;
    if (!key.getJCXX(stock))
        return {};
    for (std::size_t row = 0; row < stock.RowCount(); ++row)
        if (stock.Text(row, "FP_MC") == KindName(kind))
            return stock.Text(row, "FP_DM") + stock.Text(row, "QSHM");
    return {};
}

// Offline: the checks of the issue button in their order, then the offline transaction.
int IssueOffline(CliSession& s, InvoiceDraft& draft, IssueOutcome& outcome)
{
    if (const int failed = s.OpenOffline(); failed != Done)
        return failed;
    CompleteDraft(draft, s.store, [&] { return FirstKeyNumber(*s.key, draft.FPZL_DM); });
    if (s.login.OfflineQualified != "1") {
        s.prompter.ShowSystemWarning("对不起，您没有离线开票资格！");
        return NotDone;
    }
    if (s.login.KeyState != "1") {
        s.prompter.ShowSystemWarning("对不起，您还没有激活ukey，现在不能进行离线开票！请进入在线模式激活！");
        return NotDone;
    }
    if (!s.ca.CaConsistent()) {
        s.prompter.ShowSystemWarning("对不起，您的CA信息不正确，不能开票！");
        return NotDone;
    }
    TaxKey& key = s.key->Key();
    if (!key.ensureReady())
        return NotDone;
    OfflineKindLimits limits;
    s.session.LoadOfflineKindLimits(limits, draft.FPZL_DM);
    NotPrintingInvoicePrinter printer;
    OfflineIssuingTransaction transaction({s.login, s.store, s.prompter, s.clock, s.log, s.ca, printer, key});
    outcome = transaction.Issue(draft, limits, key.getValue(AdvertItemOf(draft.FPZL_DM)));
    return ExitOf(outcome.result);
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
    IssueOutcome outcome;
    const int exit = options.offline ? IssueOffline(s, draft, outcome) : IssueOnline(s, draft, outcome);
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
