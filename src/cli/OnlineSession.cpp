/*
 * Brings the command line to where the client's issuing page would open: the database, the journal
 * replay, the online login, the stock and limit download, reconciliation and, for a key login, the
 * key's checks. The constructor ties every member to the shared CurrentLogin context, whose
 * ProgramDir PrepareLogin sets first. Open must report ready before Ports hands the pieces to an
 * issuing transaction.
 */
#include "cli/OnlineSession.h"

#include "app/LoginController.h"
#include "app/OnlineLoginGateway.h"
#include "cli/IssueCommand.h"
#include "foundation/ProgramDir.h"
#include "foundation/Prompter.h"
#include "invoicing/IndustryList.h"
#include "invoicing/Journal.h"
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

// Runs in the initializer of login, the first member, so config, log, ca_ and key_ are built with
// the folder already resolved. KVNT_HOME is set before the folder is resolved, so --home is in the
// environment when that lookup runs.
LoginContext& PrepareLogin(const OnlineLogin& who, const std::string& executablePath)
{
    if (!who.home.empty())
        setenv("KVNT_HOME", who.home.c_str(), 1);
    LoginContext& login = CurrentLogin();
    login.ProgramDir = ResolveProgramDir(executablePath);
    return login;
}

// A missing database is created at the current schema, as the client does at its first start.
void OpenDatabase(LocalStore& store, const std::string& programDir, const AppConfig& config, const Clock& clock)
{
    const std::string path = programDir + LocalStore::FileName;
    if (!std::filesystem::exists(path))
        CreateDatabase(programDir, config, clock, RegisterKeyDevice);
    store.Open(path);
}

} // namespace

// The initializers rely on declaration order: clock comes before log, and prompter_ and config
// before ca_. So each is built before it is passed on.
OnlineSession::OnlineSession(const OnlineLogin& who, const std::string& executablePath, Prompter& prompter)
    : login(PrepareLogin(who, executablePath)), config(login.ProgramDir), log(login.ProgramDir, clock), who_(who),
      prompter_(prompter), ca_(login, prompter, config, clock),
      key_(MakeProgramTaxKey(login.ProgramDir, config, clock, log, login, prompter))
{
}

OnlineSession::~OnlineSession() = default;

int OnlineSession::Open()
{
    try {
        OpenDatabase(store, login.ProgramDir, config, clock);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: 本地数据库无法打开：" << e.what() << std::endl;
        return NotIssued;
    }
    // The journal is replayed first, so only what it could not store stays in the reply spool. A
    // spool that is still not empty stops issuing with NotStored.
    ReplayJournal(store, log, clock, prompter_);
    if (!ReplySpool(store.Path()).Empty()) {
        std::cerr << "kvnt: 有已开具的发票未能存入本地数据库（已另存在数据库旁），补存之前不能开票。" << std::endl;
        return NotStored;
    }

    OnlineLoginGateway gateway(login, config, prompter_, clock, key_.get());
    LoginController controller(store, config, login, prompter_, gateway, ca_, log, RegisterKeyDevice);
    controller.StartSession();
    controller.SelectServer();
    login.Mode = "0";
    // UserKind "1" marks a sub-user login and "0" a single user, chosen by whether a sub-user was
    // given.
    login.UserKind = who_.subUser.empty() ? "0" : "1";
    const LoginDraft credentials{controller.LeaveUserBox(who_.user), controller.LeaveSubUserBox(who_.subUser),
                                 who_.password};
    if (!controller.Login(credentials).loggedIn)
        return NotIssued;

    HttpClient& client = SharedHttpClient();
    // Industry flags are cleared before the download and set again from the downloaded limits once
    // reconciliation has settled.
    ResetIndustryFlags(store);
    if (!StockDownload(login, config, prompter_, clock, client)
             .GetFpSpInfo(session, login.NSRLSH, login.FYHH, login.Password)
             .connected)
        return NotIssued;
    Reconciliation({login, config, store, prompter_, clock, log, client, ca_}).SettleAll();
    MarkIndustriesFromLimits(store, log, session.ClientDSNSRXKJE);
    // A login without the key is ready at this point; the key checks below apply only to key
    // logins.
    if (!login.IsKeyLogin())
        return IssuedAndStored;
    // A failed read from the key only warns; the key state check below still decides.
    if (!key_->getNsrHdxx(session.ClientlxNsrHdxx))
        prompter_.ShowWarning("从硬件读取纳税人核定信息失败！");
    // As the issuing page does before a key user's issue: the key activated, present and open.
    if (login.KeyState != "1" && login.KeyState != "2") {
        prompter_.ShowSystemWarning("对不起，您的ukey没有激活，现在不能进行开票！");
        return NotIssued;
    }
    // Even an activated key must report itself ready, or the session ends with NotIssued.
    return key_->ensureReady() ? IssuedAndStored : NotIssued;
}

IssuingPorts OnlineSession::Ports()
{
    return {login, config, store, session, prompter_, clock, log, SharedHttpClient(), ca_, printer_, *key_};
}

} // namespace kvnt::cli
