/*
 * Builds and drives a command's session. The constructor resolves the program folder into the
 * LoginContext before the configuration, log and CA helper are built from it. OpenDatabase must
 * run first: it opens or creates the database, replays the journal and creates the tax-key ports
 * that every later step reaches through key. Open and OpenOffline then log in and prepare online
 * or key-only issuing; Refresh repeats the catch-up for a long-lived session; IssueOnline,
 * IssueOffline and BatchPortsOf run invoices through the issuing transactions.
 */
#include "cli/CliSession.h"

#include "aftercare/AftercareSettlement.h"
#include "app/LoginController.h"
#include "app/OnlineLoginGateway.h"
#include "cli/PrintCommand.h"
#include "foundation/ProgramDir.h"
#include "invoicing/IndustryList.h"
#include "values/InvoiceKind.h"
#include "invoicing/OfflineIssuing.h"
#include "invoicing/Journal.h"
#include "invoicing/KeyRecordsDue.h"
#include "invoicing/Reconciliation.h"
#include "invoicing/ReplySpool.h"
#include "invoicing/StockDownload.h"
#include "server/HttpClient.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace kvnt::cli {
namespace {

// KVNT_HOME is read when the program folder is resolved: it must be set before.
const std::string& ProgramDirOf(const LoginOptions& options, const std::string& executablePath, LoginContext& login)
{
    // Setting it here, inside the member initializers, puts it before ResolveProgramDir and before
    // config reads the folder.
    if (!options.home.empty())
        setenv("KVNT_HOME", options.home.c_str(), 1);
    login.ProgramDir = ResolveProgramDir(executablePath);
    return login.ProgramDir;
}

} // namespace

// login is declared before config and so already exists when ProgramDirOf writes its ProgramDir;
// config and log then take that folder.
CliSession::CliSession(const LoginOptions& o, const std::string& executablePath, Prompter* outside)
    : stderr_(o.yes), options(o), prompter(outside ? *outside : stderr_), config(ProgramDirOf(o, executablePath, login)),
      log(login.ProgramDir, clock), ca(login, prompter, config, clock), client(SharedHttpClient())
{
}

int CliSession::OpenDatabase()
{
    // A missing database is created at the current schema, as the client does at its first start.
    try {
        const std::string path = login.ProgramDir + LocalStore::FileName;
        if (!std::filesystem::exists(path))
            CreateDatabase(login.ProgramDir, config, clock, RegisterKeyDevice);
        store.Open(path);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: 本地数据库无法打开：" << e.what() << std::endl;
        return NotDone;
    }
    // The journal is replayed first, and a reply spool that still holds entries afterwards blocks
    // issuing with NotStored, leaving key unset.
    ReplayJournal(store, log, clock, prompter);
    if (!ReplySpool(store.Path()).Empty()) {
        std::cerr << "kvnt: 有已开具的发票未能存入本地数据库（已另存在数据库旁），补存之前不能开票。" << std::endl;
        return NotStored;
    }
    // Created only once the database is usable, so callers must get Done here before anything
    // touches key.
    key = MakeProgramTaxKey(login.ProgramDir, config, clock, log, login, prompter);
    return Done;
}

bool CliSession::LogIn(WorkMode mode)
{
    OnlineLoginGateway gateway(login, config, prompter, clock, key.get());
    LoginController controller(store, config, login, prompter, gateway, ca, log, RegisterKeyDevice);
    // Session and server are chosen before the mode and user kind are set and the credentials are
    // taken from the boxes.
    controller.StartSession();
    controller.SelectServer();
    login.Mode = mode;
    // An empty sub-user means a single-user login.
    login.UserKind = options.subUser.empty() ? LoginKind::Single : LoginKind::SubUser;
    const LoginDraft credentials{controller.LeaveUserBox(options.user), controller.LeaveSubUserBox(options.subUser),
                                 options.password};
    if (!controller.Login(credentials).loggedIn)
        return false;
    // Offline the key alone logged in, whatever the key flags of an online login say.
    if (mode == WorkMode::Offline || login.IsKeyLogin())
        StoreOfflineInvoicesMissingLocally(key->Key(), login, store, log);
    return true;
}

int CliSession::Open()
{
    if (const int failed = OpenDatabase(); failed != Done)
        return failed;
    if (!LogIn(WorkMode::Online))
        return NotDone;
    if (login.OfflinePending) {
        std::cerr << "kvnt: ukey中有尚未上传的离线发票，请先用 kvnt upload 上传。" << std::endl;
        return NotDone;
    }
    // Industry flags are cleared before the stock download and settling, then marked again from
    // the downloaded limits.
    ResetIndustryFlags(store);
    if (!DownloadStock())
        return NotDone;
    Settle();
    MarkIndustriesFromLimits(store, log, session.ClientDSNSRXKJE);
    // Only a key login reads the approval from the key; here a failure is only a warning, while
    // OpenOffline stops on it.
    if (login.IsKeyLogin() && !key->getNsrHdxx(session.ClientlxNsrHdxx))
        prompter.ShowWarning("从硬件读取纳税人核定信息失败！");
    return Done;
}

int CliSession::OpenOffline()
{
    if (const int failed = OpenDatabase(); failed != Done)
        return failed;
    if (!LogIn(WorkMode::Offline))
        return NotDone;
    if (!key->getNsrHdxx(session.ClientlxNsrHdxx)) {
        prompter.ShowWarning("从硬件读取纳税人核定信息失败！");
        return NotDone;
    }
    ResetIndustryFlags(store);
    key->getHYXX(store);
    WriteKeyRecordsDue();
    return Done;
}

int CliSession::Refresh()
{
    ReplayJournal(store, log, clock, prompter);
    // Offline there is no bureau to ask: only invoices held by the key alone are stored.
    if (login.Offline()) {
        StoreOfflineInvoicesMissingLocally(key->Key(), login, store, log);
        return Done;
    }
    if (!DownloadStock())
        return NotDone;
    Settle();
    return Done;
}

bool CliSession::DownloadStock()
{
    // Only whether the bureau was reached decides the result.
    return StockDownload(login, config, prompter, clock, client)
        .GetFpSpInfo(session, login.NSRLSH, login.FYHH, login.Password)
        .connected;
}

void CliSession::Settle()
{
    // Reconciliation runs before aftercare settlement, and the key's due records are written last.
    Reconciliation({login, config, store, prompter, clock, log, client, ca}).SettleAll();
    AftercareSettlement({login, config, store, prompter, clock, log, client, ca}).SettleAll();
    WriteKeyRecordsDue();
}

void CliSession::WriteKeyRecordsDue()
{
    KeyRecordsDue(store, *key, login, prompter, log).Write();
}

bool CliSession::KeyReady()
{
    if (!login.IsKeyLogin())
        return true;
    // States "1" and "2" pass here; OfflineReady accepts only "1".
    if (login.KeyState != "1" && login.KeyState != "2") {
        prompter.ShowSystemWarning("对不起，您的ukey没有激活，现在不能进行开票！");
        return false;
    }
    return key->ensureReady();
}

OnlineKeyRecorder& CliSession::Keys()
{
    // Falls back to noKey_ when no key ports exist yet or the login is not a key login.
    return key && login.IsKeyLogin() ? static_cast<OnlineKeyRecorder&>(*key) : noKey_;
}

int CliSession::Print(const std::string& kpjlLsh, const std::string& pdfFile)
{
    // No PDF file requested: nothing printed, still Done.
    if (pdfFile.empty())
        return Done;
    try {
        WriteInvoicePdf(store, config, prompter, login, kpjlLsh, pdfFile);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: 发票已开具，PDF未能写出：" << e.what() << std::endl;
        return PdfNotWritten;
    }
    return Done;
}

bool CliSession::OfflineReady()
{
    if (!login.OfflineQualified) {
        prompter.ShowSystemWarning("对不起，您没有离线开票资格！");
        return false;
    }
    if (login.KeyState != "1") {
        prompter.ShowSystemWarning("对不起，您还没有激活ukey，现在不能进行离线开票！请进入在线模式激活！");
        return false;
    }
    if (!ca.CaConsistent()) {
        prompter.ShowSystemWarning("对不起，您的CA信息不正确，不能开票！");
        return false;
    }
    return key->Key().ensureReady();
}

std::string CliSession::FirstKeyNumber(const std::string& kind)
{
    DataSet stock;
    if (!key->getJCXX(stock))
        return {};
    // The first stock row whose FP_MC equals the kind's name gives its code and start number
    // joined; a failed read or no match gives empty text.
    for (std::size_t row = 0; row < stock.RowCount(); ++row)
        if (stock.Text(row, "FP_MC") == KindName(kind))
            return stock.Text(row, "FP_DM") + stock.Text(row, "QSHM");
    return {};
}

IssueOutcome CliSession::IssueOnline(const InvoiceDraft& draft, Prompter& messages, InvoicePrinter& printer)
{
    KindLimitState limits;
    session.LoadKindLimits(limits, draft.FPZL_DM);
    IssuingTransaction transaction({login, config, store, session, messages, clock, log, client, ca, printer, Keys()});
    return transaction.Issue(draft, limits);
}

IssueOutcome CliSession::IssueOffline(const InvoiceDraft& draft, Prompter& messages, InvoicePrinter& printer)
{
    TaxKey& taxKey = key->Key();
    // Unlike OpenOffline, a failed read here only warns and the issue goes on.
    if (!key->getNsrHdxx(session.ClientlxNsrHdxx))
        messages.ShowWarning("从硬件读取纳税人核定信息失败！");
    OfflineKindLimits limits;
    session.LoadOfflineKindLimits(limits, draft.FPZL_DM);
    OfflineIssuingTransaction transaction({login, store, messages, clock, log, ca, printer, taxKey});
    return transaction.Issue(draft, limits, taxKey.getValue(AdvertItemOf(draft.FPZL_DM)));
}

BatchPorts CliSession::BatchPortsOf(bool offline, InvoicePrinter& printer)
{
    // Both lambdas capture this and printer by reference, so the session and printer must outlive
    // the returned ports.
    if (offline)
        return {login, store, prompter, clock, [this](const std::string& kind, Prompter&) { return FirstKeyNumber(kind); },
                [this, &printer](const InvoiceDraft& draft, Prompter& messages) {
                    return IssueOffline(draft, messages, printer);
                }};
    return {login, store, prompter, clock,
            [this](const std::string& kind, Prompter& messages) { return session.FirstNumber(kind, messages); },
            [this, &printer](const InvoiceDraft& draft, Prompter& messages) {
                return IssueOnline(draft, messages, printer);
            }};
}

} // namespace kvnt::cli
