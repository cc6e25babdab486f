/*
 * Backs the network settings dialog without its widgets. Open loads the proxy settings from the
 * configuration and secret store, and the server rows from the database. SetProxy and ChooseServer
 * enable OK only on a real change. Confirm saves the proxy, makes the chosen row the only selected
 * one in a transaction, then resolves the server address into LoginContext. Add, Update and Delete
 * write rows in the database, then reload the list; each reload resets chosen_, an index into
 * servers_, to the first selected row.
 */
#include "maintenance/NetworkSettings.h"

#include "foundation/AppConfig.h"
#include "foundation/DesktopProxy.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/ProgramSecrets.h"
#include "foundation/Prompter.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ServerAddress.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kvnt {

namespace {

// Used as a pair inside one transaction, so selection moves from every KVNT row to the named one.
constexpr const char* ClearSelection = "update 服务器列表 set 选定标志=0 where 系统标记='KVNT'";
constexpr const char* SelectByName = "update 服务器列表 set 选定标志=1 where 系统标记='KVNT' and 服务器名=:A";
constexpr const char* SaveFailed = "保存失败,请确认服务器名不重复！";
constexpr const char* ProxyRefused = "代理设置不正确，不能保存！";

// "1" means desktop and "2" means custom; any other text, empty included, means none.
// SettingFromChoice writes the enumerator's integer value back.
ProxyChoice ChoiceFromSetting(const std::string& setting)
{
    if (setting == "1")
        return ProxyChoice::Desktop;
    if (setting == "2")
        return ProxyChoice::Custom;
    return ProxyChoice::None;
}

std::string SettingFromChoice(ProxyChoice choice)
{
    return std::to_string(static_cast<int>(choice));
}

// The whole text must parse: "8080" gives 8080, while "80a" (rest short of end), "" and values
// that overflow long give none. from_chars accepts no leading spaces or '+'.
std::optional<long> WholeNumber(const std::string& text)
{
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || rest != end)
        return std::nullopt;
    return value;
}

} // namespace

// A function-local static: one flag per process, shared by every NetworkSettings.
bool& VersionListClearedThisRun()
{
    static bool cleared = false;
    return cleared;
}

NetworkSettings::NetworkSettings(LocalStore& store, const AppConfig& config, LoginContext& login,
                                 Prompter& prompter, SecretStore& secrets)
    : store_(store), config_(config), login_(login), prompter_(prompter), secrets_(secrets)
{
}

NetworkSettings::~NetworkSettings() = default;

void NetworkSettings::Open()
{
    proxy_.choice = ChoiceFromSetting(config_.Read("代理服务器设置"));
    proxy_.host = config_.Read("代理服务器地址");
    proxy_.port = config_.Read("代理服务端口");
    proxy_.user = config_.Read("代理服务用户");
    // The password comes from the secret store through ReadSecret, not from the plain
    // configuration key.
    proxy_.password = ReadSecret(secrets_, config_, ProxyPassword);
    // Cleared after loading, so Confirm does nothing until something actually changes.
    okEnabled_ = false;
    LoadServers();
}

// The pointer stays valid only until the next LoadServers clears servers_.
const ServerRow* NetworkSettings::ChosenRow() const
{
    return chosen_ < 0 ? nullptr : &servers_[static_cast<std::size_t>(chosen_)];
}

// Resets the choice and caption before reading. On a StoreError the list is empty and
// tlsAvailable_ keeps its previous value.
void NetworkSettings::LoadServers()
{
    servers_.clear();
    chosen_ = -1;
    lookEditCaption_ = LookCaption;
    std::vector<StoreRow> rows;
    try {
        rows = store_.Query("SELECT * FROM 服务器列表 WHERE 系统标记='KVNT'");
        // Checks whether the TLS flag column exists, so a database without it still loads and
        // WriteTlsMark skips it.
        tlsAvailable_ = !store_.Query("SELECT name FROM pragma_table_info('服务器列表') WHERE name=:A",
                                      {{":A", TlsFlagColumn}}).empty();
    } catch (const StoreError&) {
        return;  // the list stays empty; failures here raise no message
    }
    for (const StoreRow& row : rows) {
        servers_.push_back({row.Text("服务器名"), row.Text("服务器地址"), row.Text("服务器端口"),
                            row.Integer("选定标志") == 1, row.Integer("自定义标志") == 1, UsesTls(row)});
    }
    // The first row marked selected becomes the choice; if none is marked, chosen_ stays -1.
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        if (servers_[i].selected) {
            chosen_ = static_cast<int>(i);
            ShowChoice(servers_[i]);
            break;
        }
    }
}

std::string NetworkSettings::PasswordNote() const
{
    return "代理用户密码保存在" + secrets_.Place() + "中。";
}

void NetworkSettings::ShowChoice(const ServerRow& row)
{
    lookEditCaption_ = row.userDefined ? EditCaption : LookCaption;
}

void NetworkSettings::SetProxy(const ProxyDraft& proxy)
{
    // An identical draft changes nothing and leaves OK as it was.
    if (proxy == proxy_)
        return;
    proxy_ = proxy;
    okEnabled_ = true;
}

void NetworkSettings::ChooseServer(const std::string& name)
{
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        if (servers_[i].name == name) {
            chosen_ = static_cast<int>(i);
            ShowChoice(servers_[i]);
            okEnabled_ = true;
            return;
        }
    }
    // An unknown name leaves chosen_ and okEnabled_ as they were.
    prompter_.ShowWarning("没有找到该服务器信息！");
}

HostInfoView NetworkSettings::LookEdit() const
{
    const ServerRow* row = ChosenRow();
    if (!row)
        return {};
    // Editable only when the chosen row is user-defined, which is what set the edit caption.
    return HostInfoView{{row->name, row->address, row->port, row->tls}, lookEditCaption_ == EditCaption};
}

// Inside the transaction of the row's insert or update, so that both or neither are written.
void NetworkSettings::WriteTlsMark(const ServerFields& fields)
{
    // Any StoreError here propagates into the caller's transaction, so the row change is undone
    // with it.
    if (tlsAvailable_)
        store_.Exec("UPDATE 服务器列表 SET 加密标志=:A WHERE 系统标记='KVNT' AND 服务器名=:A1",
                    {{":A", std::int64_t{fields.tls ? 1 : 0}}, {":A1", fields.name}});
}

// The new row is inserted unselected and user-defined, then becomes the only selected row. A
// duplicate name or any other failure writes nothing and shows SaveFailed.
bool NetworkSettings::AddServer(const ServerFields& fields)
{
    try {
        LocalStore::Transaction transaction(store_);
        store_.Exec("INSERT INTO 服务器列表(服务器名,服务器地址,服务器端口,选定标志,自定义标志,系统标记) "
                    "VALUES(:A,:A1,:A2,0,1,'KVNT')",
                    {{":A", fields.name}, {":A1", fields.address}, {":A2", fields.port}});
        WriteTlsMark(fields);
        store_.Exec(ClearSelection);
        store_.Exec(SelectByName, {{":A", fields.name}});
        transaction.Commit();
    } catch (const StoreError&) {
        prompter_.ShowWarning(SaveFailed);
        return false;
    }
    LoadServers();
    return true;
}

bool NetworkSettings::UpdateServer(const std::string& currentName, const ServerFields& fields)
{
    const bool editable = std::any_of(servers_.begin(), servers_.end(), [&](const ServerRow& row) {
        return row.name == currentName && row.userDefined;
    });
    // Only a user-defined row with this current name can be changed.
    if (!editable)
        return false;  // built-in rows are only viewed
    try {
        LocalStore::Transaction transaction(store_);
        // The update also clears the row's selected flag, so after the reload chosen_ may point at
        // another selected row or be -1.
        store_.Exec("UPDATE 服务器列表 SET 服务器名=:A,服务器地址=:A1,服务器端口=:A2,选定标志=0,自定义标志=1,"
                    "系统标记='KVNT' WHERE 系统标记='KVNT' AND 服务器名=:A3",
                    {{":A", fields.name}, {":A1", fields.address}, {":A2", fields.port},
                     {":A3", currentName}});
        WriteTlsMark(fields);
        transaction.Commit();
    } catch (const StoreError&) {
        prompter_.ShowWarning(SaveFailed);
        return false;
    }
    okEnabled_ = true;
    LoadServers();
    // The edited row is no longer selected; the list keeps showing it so that "确定" can
    // select it again.
    if (chosen_ < 0)
        ChooseServer(fields.name);
    return true;
}

bool NetworkSettings::ProxyIncomplete() const
{
    // A custom proxy needs a host and a port that are non-blank after trimming; the other choices
    // need nothing.
    return proxy_.choice == ProxyChoice::Custom && (Trim(proxy_.host).empty() || Trim(proxy_.port).empty());
}

void NetworkSettings::SaveProxy()
{
    config_.Write("代理服务器设置", SettingFromChoice(proxy_.choice));
    config_.Write("代理服务器地址", proxy_.host);
    config_.Write("代理服务端口", proxy_.port);
    config_.Write("代理服务用户", proxy_.user);
    secrets_.Write(ProxyPassword.key, proxy_.password);
    config_.Write(ProxyPassword.clearKey, "");  // never in clear in the configuration
}

bool NetworkSettings::Confirm()
{
    if (!okEnabled_)
        return false;
    if (ProxyIncomplete()) {
        prompter_.ShowWarning(ProxyRefused);
        return false;
    }
    const ServerRow* row = ChosenRow();
    if (!row) {
        prompter_.ShowWarning("服务器不能空！");
        return false;
    }
    SaveProxy();
    // Address resolution runs only after the selection committed. OK is cleared and true returned
    // even when the selection failed.
    if (SelectChosen(row->name))
        AfterSelectionSaved();
    okEnabled_ = false;
    return true;
}

// The inner catch shows its message and returns without Commit. The outer catch returns false
// silently when the transaction itself or ClearSelection fails.
bool NetworkSettings::SelectChosen(const std::string& name)
{
    // Both updates or neither: a failed second one must not leave no server selected.
    try {
        LocalStore::Transaction transaction(store_);
        store_.Exec(ClearSelection);
        try {
            store_.Exec(SelectByName, {{":A", name}});
        } catch (const StoreError&) {
            prompter_.ShowPlain("执行确定出错:");
            return false;
        }
        transaction.Commit();
    } catch (const StoreError&) {
        return false;
    }
    return true;
}

void NetworkSettings::AfterSelectionSaved()
{
    try {
        // If the address cannot be resolved, both URLs are cleared so no stale server stays in
        // use.
        SelectServerAddress(store_, login_, prompter_);
    } catch (const StoreError&) {
        login_.BaseUrl.clear();
        login_.ServerUrl.clear();
    }
    if (!VersionListClearedThisRun()) {
        VersionListClearedThisRun() = true;
        std::error_code ignored;
        // Removed at most once per process, whatever the outcome; a missing file is ignored.
        std::filesystem::remove(login_.ProgramDir + "versionlist.xml", ignored);
    }
    // Written even when the URL was just cleared.
    config_.Write("系统升级地址", login_.ServerUrl);
}

HttpClient& NetworkSettings::TestClient()
{
    // Created on first use and kept for later tests; RunTest resets its proxy each time.
    if (!testClient_)
        testClient_ = std::make_unique<HttpClient>(ClientRole::Test);
    return *testClient_;
}

void NetworkSettings::TestConnection(const std::function<void(bool)>& busy)
{
    if (ProxyIncomplete()) {
        prompter_.ShowWarning(ProxyRefused);
        return;
    }
    if (busy)
        busy(true);
    const bool answered = RunTest();
    if (busy)
        busy(false);
    if (answered)
        prompter_.ShowInfo("测试成功！");
    else
        prompter_.ShowError("测试失败！");
}

// Tests the dialog's current draft, not the saved settings. The proxy is reset first so an earlier
// test's proxy never carries over. A custom port that is not a whole number fails without sending
// a request.
bool NetworkSettings::RunTest()
{
    const ServerRow* row = ChosenRow();
    if (!row)
        return false;
    HttpClient& client = TestClient();
    client.proxy = ProxySettings{};
    client.browserProxyInUse = false;
    ApplyServerTrust(client, config_);
    if (proxy_.choice == ProxyChoice::Custom) {
        const std::optional<long> port = WholeNumber(Trim(proxy_.port));
        if (!port)
            return false;
        client.proxy = ProxySettings{proxy_.host, *port, proxy_.user, proxy_.password, true};
    } else if (proxy_.choice == ProxyChoice::Desktop) {
        ApplyDesktopProxy(client, ReadDesktopProxy());
    }
    try {
        // The URL is built from the chosen row's address, port and TLS flag, with a NetTest query
        // added.
        client.Get(ServerUrlFor(BaseUrlFor(row->address, row->port, row->tls)) + "?NetTest=NetTest");
    } catch (const std::exception&) {
        return false;  // only success or failure is reported, never why
    }
    return true;
}

bool NetworkSettings::DeleteChosen()
{
    const ServerRow* row = ChosenRow();
    // Built-in rows cannot be deleted.
    if (!row || !row->userDefined)
        return false;
    const std::string name = row->name;
    if (!prompter_.AskConfirm("确定删除服务器\"" + name + "\"吗？"))
        return false;
    try {
        store_.Exec("delete from 服务器列表 where 服务器名=:A", {{":A", name}});
    } catch (const StoreError&) {
        return false;
    }
    LoadServers();
    if (!servers_.empty())
        ChooseServer(chosen_ >= 0 ? ChosenRow()->name : servers_.front().name);
    prompter_.ShowPlain("删除成功！");
    return true;
}

} // namespace kvnt
