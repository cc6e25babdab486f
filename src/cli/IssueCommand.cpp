#include "cli/IssueCommand.h"

#include "aftercare/CaFunctions.h"
#include "app/LoginController.h"
#include "app/OnlineLoginGateway.h"
#include "app/TaxKeyPorts.h"
#include "cli/DraftFile.h"
#include "cli/IssueSupport.h"
#include "cli/PrintCommand.h"
#include "cli/StderrPrompter.h"
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/ProgramDir.h"
#include "invoicing/IndustryList.h"
#include "invoicing/InvoiceKind.h"
#include "invoicing/InvoicePrinter.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/Journal.h"
#include "invoicing/OfflineIssuing.h"
#include "invoicing/PageInput.h"
#include "invoicing/Reconciliation.h"
#include "invoicing/ReplySpool.h"
#include "invoicing/StockDownload.h"
#include "server/HttpClient.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace kvnt::cli {
namespace {

int ExitOf(IssueResult result)
{
    switch (result) {
    case IssueResult::Issued:
    case IssueResult::KeyRefused:
        return IssuedAndStored;
    case IssueResult::StoreFailed:  // offline: in the key, stored from it by the next run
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

namespace {

// Online: the journal replayed, the login, the exchanges of an earlier run settled, stock and limits
// downloaded, then the transaction of the issuing page.
int IssueOnline(const IssueOptions& options, CommandSession& s, Prompter& prompter, InvoiceDraft& draft,
                IssueOutcome& outcome)
{
    LoginContext& login = s.login;
    ReplayJournal(s.store, s.log, s.clock, prompter);
    if (!ReplySpool(s.store.Path()).Empty()) {
        std::cerr << "kvnt: 有已开具的发票未能存入本地数据库（已另存在数据库旁），补存之前不能开票。" << std::endl;
        return NotStored;
    }
    if (!s.Login("0", options.user, options.subUser, options.password))
        return NotIssued;
    if (login.IsKeyLogin())
        StoreOfflineInvoicesMissingLocally(s.key->Key(), login, s.store, s.log);
    if (login.OfflinePending) {
        std::cerr << "kvnt: ukey中有尚未上传的离线发票，请先用 kvnt upload 上传后再开票。" << std::endl;
        return NotIssued;
    }

    InvoiceSession session;
    HttpClient& client = SharedHttpClient();
    ResetIndustryFlags(s.store);
    if (!StockDownload(login, s.config, prompter, s.clock, client)
             .GetFpSpInfo(session, login.NSRLSH, login.FYHH, login.Password)
             .connected)
        return NotIssued;
    Reconciliation({login, s.config, s.store, prompter, s.clock, s.log, client, s.ca}).SettleAll();
    MarkIndustriesFromLimits(s.store, s.log, session.ClientDSNSRXKJE);
    if (login.IsKeyLogin() && !s.key->getNsrHdxx(session.ClientlxNsrHdxx))
        prompter.ShowWarning("从硬件读取纳税人核定信息失败！");
    CompleteDraft(draft, s.store, [&] { return session.FirstNumber(draft.FPZL_DM, prompter); });
    KindLimitState limits;
    session.LoadKindLimits(limits, draft.FPZL_DM);

    NotPrintingInvoicePrinter printer;
    // As the issuing page does before a key user's issue: the key activated, present and open.
    if (login.IsKeyLogin()) {
        if (login.KeyState != "1" && login.KeyState != "2") {
            prompter.ShowSystemWarning("对不起，您的ukey没有激活，现在不能进行开票！");
            return NotIssued;
        }
        if (!s.key->ensureReady())
            return NotIssued;
    }
    IssuingTransaction transaction(
        {login, s.config, s.store, session, prompter, s.clock, s.log, client, s.ca, printer, *s.key});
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

// Offline: the login with the key, the invoices the key alone holds stored, the approval and
// industries read from the key, the checks of the issue button, then the offline transaction.
int IssueOffline(const IssueOptions& options, CommandSession& s, Prompter& prompter, InvoiceDraft& draft,
                 IssueOutcome& outcome)
{
    LoginContext& login = s.login;
    if (!s.Login("1", options.user, options.subUser, options.password))
        return NotIssued;
    TaxKey& key = s.key->Key();
    StoreOfflineInvoicesMissingLocally(key, login, s.store, s.log);
    InvoiceSession session;
    if (!s.key->getNsrHdxx(session.ClientlxNsrHdxx)) {
        prompter.ShowWarning("从硬件读取纳税人核定信息失败！");
        return NotIssued;
    }
    ResetIndustryFlags(s.store);
    s.key->getHYXX(s.store);
    CompleteDraft(draft, s.store, [&] { return FirstKeyNumber(*s.key, draft.FPZL_DM); });
    if (login.OfflineQualified != "1") {
        prompter.ShowSystemWarning("对不起，您没有离线开票资格！");
        return NotIssued;
    }
    if (login.KeyState != "1") {
        prompter.ShowSystemWarning("对不起，您还没有激活ukey，现在不能进行离线开票！请进入在线模式激活！");
        return NotIssued;
    }
    if (!s.ca.CaConsistent()) {
        prompter.ShowSystemWarning("对不起，您的CA信息不正确，不能开票！");
        return NotIssued;
    }
    if (!key.ensureReady())
        return NotIssued;
    OfflineKindLimits limits;
    session.LoadOfflineKindLimits(limits, draft.FPZL_DM);
    NotPrintingInvoicePrinter printer;
    OfflineIssuingTransaction transaction({login, s.store, prompter, s.clock, s.log, s.ca, printer, key});
    outcome = transaction.Issue(draft, limits, key.getValue(AdvertItemOf(draft.FPZL_DM)));
    return ExitOf(outcome.result);
}

} // namespace

int RunIssue(const IssueOptions& options, const std::string& executablePath)
{
    StderrPrompter prompter(options.yes);
    InvoiceDraft draft;
    try {
        draft = ParseDraft(ReadDraftFile(options.draftFile));
    } catch (const std::exception& e) {
        std::cerr << "kvnt: " << e.what() << std::endl;
        return UsageError;
    }
    CommandSession session(options.home, executablePath, prompter);
    if (!session.OpenDatabase())
        return NotIssued;
    IssueOutcome outcome;
    const int exit = options.offline ? IssueOffline(options, session, prompter, draft, outcome)
                                     : IssueOnline(options, session, prompter, draft, outcome);
    if (exit != IssuedAndStored)
        return exit;
    std::cout << IssuedJson(*FindKind(draft.FPZL_DM), outcome) << std::endl;
    if (options.pdfFile.empty())
        return IssuedAndStored;
    try {
        WriteInvoicePdf(session.store, session.config, prompter, session.login, outcome.issued.KPJL_LSH,
                        options.pdfFile);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: 发票已开具，PDF未能写出：" << e.what() << std::endl;
        return PdfNotWritten;
    }
    return IssuedAndStored;
}

} // namespace kvnt::cli
