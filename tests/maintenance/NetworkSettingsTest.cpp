/*
 * Exercises the network-settings window: how Open reads the proxy choice and selected server, how
 * adding, editing, deleting and choosing servers change the selected row, and what Confirm writes
 * to the login context, configuration and secret store. Each test starts from a database freshly
 * created in a temporary home, with a fixed clock, a recording prompter and an in-memory secret
 * store. Open rereads everything, so a test may change the store or configuration behind the
 * window and open it again. ConnectionTest adds a local HTTP peer that records the request target
 * and the proxy credentials it receives.
 */
#include "maintenance/NetworkSettings.h"

#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/ProgramSecrets.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ServerAddress.h"
#include "upgrader/SchemaUpgrader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace kvnt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The name of the server row a freshly created database comes with and selects. The tests expect
// it to be read-only.
constexpr const char* BuiltIn = "本机测试服务器";

class NetworkSettingsTest : public ::testing::Test {
protected:
    NetworkSettingsTest()
    {
        CreateDatabase(home.Dir(), config, clock, [](const std::string&) { return std::string(); });
        store.Open(home.File(LocalStore::FileName));
        login.ProgramDir = home.Dir();
        // The version-list flag lasts for the whole run, so it is reset here to let each test see
        // the first Confirm of a run.
        VersionListClearedThisRun() = false;
    }

    NetworkSettings& Opened()
    {
        settings.Open();
        return settings;
    }

    // Reads the selection straight from the store, independent of what the window currently shows
    // as chosen.
    std::vector<std::string> SelectedInStore()
    {
        std::vector<std::string> names;
        for (const StoreRow& row : store.Query("SELECT 服务器名 FROM 服务器列表 WHERE 选定标志=1"))
            names.push_back(row.Text("服务器名"));
        return names;
    }

    // Reads the configuration file as raw bytes, so tests can prove a password never appears in it
    // in any form.
    std::string ConfigFileText() const
    {
        std::ifstream in(config.FilePath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test::TempHome home;
    AppConfig config{home.Dir()};
    test::FixedClock clock;
    LocalStore store;
    LoginContext login;
    test::RecordingPrompter prompter;
    MemorySecretStore secrets;
    NetworkSettings settings{store, config, login, prompter, secrets};
};

TEST_F(NetworkSettingsTest, OpeningReflectsTheConfigurationAndTheSelectedRow)
{
    config.Write("代理服务器设置", "2");
    config.Write("代理服务器地址", "proxy.local");
    config.Write("代理服务端口", "3128");
    config.Write("代理服务用户", "alice");
    secrets.Write(ProxyPassword.key, "pw");

    const NetworkSettings& s = Opened();
    // Setting "2" opens as a custom proxy, and the password comes from the secret store rather
    // than the configuration.
    EXPECT_EQ(s.Proxy(), (ProxyDraft{ProxyChoice::Custom, "proxy.local", "3128", "alice", "pw"}));
    EXPECT_TRUE(s.ProxyEditsEnabled());
    // Right after Open nothing has changed, so OK is off. The built-in row offers "查看" and hides
    // delete.
    EXPECT_FALSE(s.OkEnabled());
    ASSERT_NE(s.ChosenRow(), nullptr);
    EXPECT_EQ(s.ChosenRow()->name, BuiltIn);
    EXPECT_EQ(s.LookEditCaption(), "查看");
    EXPECT_FALSE(s.DeleteVisible());
}

TEST_F(NetworkSettingsTest, ProxySettingMapsToTheChoice)
{
    // Only the exact strings "0", "1" and "2" map to a choice. Empty, "3" and "02" all fall back
    // to None, so "02" shows that the value is not read as a number.
    const std::pair<const char*, ProxyChoice> cases[] = {
        {"0", ProxyChoice::None}, {"1", ProxyChoice::Desktop}, {"2", ProxyChoice::Custom},
        {"", ProxyChoice::None},  {"3", ProxyChoice::None},    {"02", ProxyChoice::None}};
    for (const auto& [setting, choice] : cases) {
        config.Write("代理服务器设置", setting);
        EXPECT_EQ(Opened().Proxy().choice, choice) << "setting '" << setting << "'";
    }
}

TEST_F(NetworkSettingsTest, AddedServerIsSelectedAtOnceAndConfirmKeepsIt)
{
    Opened();
    ASSERT_TRUE(settings.AddServer({"外网", " http://10.1.2.3/ ", ":8080"}));
    // Adding writes the new row's selection to the store at once, before any Confirm.
    EXPECT_THAT(SelectedInStore(), ElementsAre("外网"));
    EXPECT_EQ(settings.ChosenRow()->name, "外网");
    EXPECT_EQ(settings.LookEditCaption(), "修改");
    EXPECT_TRUE(settings.DeleteVisible());

    settings.SetProxy({ProxyChoice::None, "", "", "", ""});
    settings.ChooseServer("外网");
    ASSERT_TRUE(settings.Confirm());
    EXPECT_THAT(SelectedInStore(), ElementsAre("外网"));
    EXPECT_EQ(login.BaseUrl, "http://10.1.2.3:8080/kvnt");
    EXPECT_EQ(login.ServerUrl, "http://10.1.2.3:8080/kvnt/KVNTConsole");
    // Confirm also stores the server URL as the upgrade address. OK turns off again, since nothing
    // is left unsaved.
    EXPECT_EQ(config.Read("系统升级地址"), login.ServerUrl);
    EXPECT_FALSE(settings.OkEnabled());
}

TEST_F(NetworkSettingsTest, EditingTheSelectedServerThenCancellingLeavesNoneSelected)
{
    Opened();
    ASSERT_TRUE(settings.AddServer({"外网", "10.1.2.3", "80"}));
    // Editing the selected row clears its selection in the store, while the window still shows it
    // chosen. Leaving without Confirm therefore leaves no server selected.
    ASSERT_TRUE(settings.UpdateServer("外网", {"外网", "10.1.2.4", "81"}));
    EXPECT_TRUE(settings.OkEnabled());
    EXPECT_EQ(settings.ChosenRow()->address, "10.1.2.4");
    // The window is left with "取消": nothing else is written.
    EXPECT_THAT(SelectedInStore(), ElementsAre());
    EXPECT_EQ(SelectServerAddress(store, login, prompter), "");
    EXPECT_EQ(prompter.Last(), "warning:没有选择主机地址，请在网络设置中设定服务器地址。");
}

TEST_F(NetworkSettingsTest, DuplicateNamesAreRefusedAndChangeNothing)
{
    Opened();
    ASSERT_TRUE(settings.AddServer({"外网", "10.1.2.3", "80"}));
    struct Case {
        const char* what;
        bool (*save)(NetworkSettings&);
    };
    const Case cases[] = {
        {"add", [](NetworkSettings& s) { return s.AddServer({BuiltIn, "10.9.9.9", "80"}); }},
        {"rename", [](NetworkSettings& s) { return s.UpdateServer("外网", {BuiltIn, "10.9.9.9", "80"}); }},
    };
    for (const Case& c : cases) {
        prompter.messages.clear();
        // Adding a server under the built-in name and renaming a row to it are both refused with
        // the same warning. No row is written, and the existing selection is kept.
        EXPECT_FALSE(c.save(settings)) << c.what;
        EXPECT_EQ(prompter.Last(), "warning:保存失败,请确认服务器名不重复！") << c.what;
        EXPECT_EQ(store.Query("SELECT * FROM 服务器列表 WHERE 服务器地址='10.9.9.9'").size(), 0u) << c.what;
        EXPECT_THAT(SelectedInStore(), ElementsAre("外网")) << c.what;
    }
}

TEST_F(NetworkSettingsTest, NamesWithQuotesAreStoredAsTyped)
{
    Opened();
    // Both kinds of quote must survive add, update, choose and confirm unchanged.
    const std::string name = "O'Brien's \"服务器\"";
    ASSERT_TRUE(settings.AddServer({name, "10.1.2.3", "80"}));
    ASSERT_TRUE(settings.UpdateServer(name, {name, "10.1.2.5", "80"}));
    settings.ChooseServer(name);
    ASSERT_TRUE(settings.Confirm());
    EXPECT_THAT(SelectedInStore(), ElementsAre(name));
    EXPECT_EQ(login.BaseUrl, "http://10.1.2.5:80/kvnt");
}

TEST_F(NetworkSettingsTest, BuiltInRowsCanBeNeitherEditedNorDeleted)
{
    Opened();
    EXPECT_FALSE(settings.UpdateServer(BuiltIn, {BuiltIn, "10.9.9.9", "80"}));
    EXPECT_FALSE(settings.DeleteChosen());
    // Built-in rows are refused before any confirmation is asked.
    EXPECT_THAT(prompter.messages, ElementsAre());  // not even asked
    EXPECT_EQ(store.Query("SELECT * FROM 服务器列表 WHERE 服务器地址='10.9.9.9'").size(), 0u);
    EXPECT_THAT(SelectedInStore(), ElementsAre(BuiltIn));
}

TEST_F(NetworkSettingsTest, DeletingAUserRowAsksFirst)
{
    Opened();
    ASSERT_TRUE(settings.AddServer({"外网", "10.1.2.3", "80"}));

    // The first deletion is declined and the row stays. The second call has no scripted answer
    // left, so the row is deleted and the success message follows.
    prompter.confirmAnswers = {false};
    EXPECT_FALSE(settings.DeleteChosen());
    EXPECT_EQ(store.Query("SELECT * FROM 服务器列表 WHERE 服务器名='外网'").size(), 1u);

    prompter.messages.clear();
    EXPECT_TRUE(settings.DeleteChosen());
    EXPECT_THAT(prompter.messages, ElementsAre("confirm:确定删除服务器\"外网\"吗？", "plain:删除成功！"));
    EXPECT_EQ(store.Query("SELECT * FROM 服务器列表 WHERE 服务器名='外网'").size(), 0u);
    // With the selected row gone the first entry is chosen, ready to be confirmed.
    EXPECT_EQ(settings.ChosenRow()->name, BuiltIn);
    // Removing the selected row moves the choice to the first entry. That counts as a change, so
    // OK turns on.
    EXPECT_TRUE(settings.OkEnabled());
}

TEST_F(NetworkSettingsTest, ConfirmRefusals)
{
    Opened();
    EXPECT_FALSE(settings.Confirm()) << "nothing changed yet";

    // A port made only of spaces counts as empty, so the custom proxy is invalid.
    settings.SetProxy({ProxyChoice::Custom, "proxy.local", "  ", "", ""});
    EXPECT_FALSE(settings.Confirm());
    EXPECT_EQ(prompter.Last(), "warning:代理设置不正确，不能保存！");

    // With no row selected, Confirm is refused even though the proxy choice changed, and no proxy
    // setting reaches the configuration.
    store.Exec("update 服务器列表 set 选定标志=0");
    Opened();
    settings.SetProxy({ProxyChoice::None, "", "", "", ""});
    settings.SetProxy({ProxyChoice::Desktop, "", "", "", ""});
    EXPECT_FALSE(settings.Confirm());
    EXPECT_EQ(prompter.Last(), "warning:服务器不能空！");
    EXPECT_EQ(config.Read("代理服务器设置"), "") << "nothing saved";
}

TEST_F(NetworkSettingsTest, TheProxyPasswordGoesToTheSecretStoreNeverToTheFile)
{
    // A clear-text password found in the configuration is read on Open and removed from the file
    // at once, before anything is confirmed.
    config.Write("代理用户密码", "old-clear-pw");  // left by an older version
    Opened();
    EXPECT_EQ(settings.Proxy().password, "old-clear-pw");
    EXPECT_THAT(ConfigFileText(), Not(HasSubstr("old-clear-pw")));

    settings.SetProxy({ProxyChoice::Custom, "proxy.local", "3128", "alice", "n3w-s3cret"});
    ASSERT_TRUE(settings.Confirm());
    EXPECT_EQ(config.Read("代理服务器设置"), "2");
    EXPECT_EQ(config.Read("代理服务器地址"), "proxy.local");
    EXPECT_EQ(config.Read("代理服务端口"), "3128");
    EXPECT_EQ(config.Read("代理服务用户"), "alice");
    // Every proxy field except the password is saved to the configuration; the password goes only
    // to the secret store.
    EXPECT_EQ(config.Read("代理用户密码"), "");
    EXPECT_EQ(secrets.Read(ProxyPassword.key), "n3w-s3cret");
    EXPECT_THAT(ConfigFileText(), Not(HasSubstr("s3cret")));
    EXPECT_THAT(ConfigFileText(), Not(HasSubstr("old-clear-pw")));
}

// Without a keyring the password lives in the user's own file beside the configuration, and the
// window says where; the proxy setup of a later run still finds it.
TEST_F(NetworkSettingsTest, WithoutKeyringThePasswordOutlastsTheRunInTheUsersFile)
{
    const struct {
        const char* name;
        bool keyring;
        std::string note;
    } cases[] = {
        {"no keyring", false, "代理用户密码保存在仅本用户可读的文件“" + home.File("BaseSetSecret.ini") + "”中。"},
        {"keyring", true, "代理用户密码保存在系统密钥环中。"},
    };
    // Each case starts without the side file. The keyring stub is installed only for the inner
    // scope, and its Place names where the note says the password is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(home.File("BaseSetSecret.ini"));
        struct : MemorySecretStore {
            std::string Place() const override { return "系统密钥环"; }
        } keyring;
        HttpClient client(ClientRole::Shared);
        {
            std::optional<test::KeyringInstalled> installed;
            if (c.keyring)
                installed.emplace(keyring);
            {
                ProgramSecrets programSecrets(config);
                NetworkSettings window(store, config, login, prompter, programSecrets);
                window.Open();
                EXPECT_EQ(window.PasswordNote(), c.note);
                window.SetProxy({ProxyChoice::Custom, "proxy.local", "3128", "alice", std::string("pw-") + c.name});
                ASSERT_TRUE(window.Confirm());
            }
            // Runs after the window and its ProgramSecrets are gone, yet still finds the password,
            // so it was stored outside those objects.
            ApplyProxySetup(client, config);
        }
        EXPECT_EQ(client.proxy.password, std::string("pw-") + c.name);
        // The side file is written only when there is no keyring to hold the password.
        EXPECT_EQ(std::filesystem::exists(home.File("BaseSetSecret.ini")), !c.keyring);
        EXPECT_THAT(ConfigFileText(), Not(HasSubstr("pw-")));
    }
}

// A server may be marked for TLS; a database from before that mark still lists and adds servers.
TEST_F(NetworkSettingsTest, ServersMarkedForTlsAreReachedOverHttps)
{
    Opened();
    ASSERT_TRUE(settings.TlsAvailable());
    // The fourth field marks the server for TLS. The URL then uses https, and the row stores 1 in
    // the TLS column.
    ASSERT_TRUE(settings.AddServer({"加密", "bureau.example", "443", true}));
    EXPECT_TRUE(settings.ChosenRow()->tls);
    ASSERT_TRUE(settings.UpdateServer("加密", {"加密", "bureau.example", "8443", true}));
    settings.ChooseServer("加密");
    ASSERT_TRUE(settings.Confirm());
    EXPECT_EQ(login.ServerUrl, "https://bureau.example:8443/kvnt/KVNTConsole");
    EXPECT_EQ(store.Query("SELECT 加密标志 FROM 服务器列表 WHERE 服务器名='加密'")[0].Integer("加密标志"), 1);

    ASSERT_TRUE(settings.UpdateServer("加密", {"加密", "bureau.example", "80", false}));
    EXPECT_FALSE(settings.ChosenRow()->tls);

    // After the TLS column is dropped, TLS is reported unavailable. A TLS request is then ignored,
    // so plain http is used.
    store.Exec("ALTER TABLE 服务器列表 DROP COLUMN 加密标志");
    Opened();
    EXPECT_FALSE(settings.TlsAvailable());
    ASSERT_TRUE(settings.AddServer({"旧库", "10.1.2.3", "80", true}));
    settings.ChooseServer("旧库");
    ASSERT_TRUE(settings.Confirm());
    EXPECT_EQ(login.ServerUrl, "http://10.1.2.3:80/kvnt/KVNTConsole");
}

TEST_F(NetworkSettingsTest, TheVersionListIsRemovedOnlyByTheFirstConfirmOfARun)
{
    const std::string versionList = home.File("versionlist.xml");
    // The first pass must delete the list file. The second pass is in the same run, so it must
    // leave the newly written file alone.
    for (bool expectRemoved : {true, false}) {
        std::ofstream(versionList) << "<list/>";
        Opened();
        settings.ChooseServer(BuiltIn);
        ASSERT_TRUE(settings.Confirm());
        EXPECT_EQ(std::filesystem::exists(versionList), !expectRemoved);
    }
}

// The test page is fetched straight from the chosen server, or through the proxy chosen.
class ConnectionTest : public NetworkSettingsTest {
protected:
    ConnectionTest()
    {
        // Answers every path with "ok" and keeps the last request's target and Proxy-Authorization
        // header for the test to check.
        peer.server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            target = request.target;
            proxyAuthorization = request.get_header_value("Proxy-Authorization");
            response.set_content("ok", "text/plain");
        });
        peer.Start();
    }

    void ChooseServerAt(const std::string& address, const std::string& port)
    {
        // Inserts a selected user row named 测试 with bound parameters, deselects every other row
        // and reopens the window so it picks up the new choice.
        store.Exec("INSERT INTO 服务器列表(服务器名,服务器地址,服务器端口,选定标志,自定义标志,系统标记) "
                   "VALUES('测试',:A,:A1,1,1,'KVNT')",
                   {{":A", address}, {":A1", port}});
        store.Exec("update 服务器列表 set 选定标志=0 where 服务器名<>'测试'");
        Opened();
    }

    test::LocalHttpServer peer;
    std::string target;
    std::string proxyAuthorization;
};

TEST_F(ConnectionTest, DirectWithoutProxy)
{
    ChooseServerAt("http://127.0.0.1/", std::to_string(peer.Port()));
    settings.TestConnection();
    EXPECT_EQ(prompter.Last(), "info:测试成功！");
    // A direct request uses only the path, with the NetTest query added, and sends no proxy
    // credentials.
    EXPECT_EQ(target, "/kvnt/KVNTConsole?NetTest=NetTest");
    EXPECT_EQ(proxyAuthorization, "");
}

TEST_F(ConnectionTest, ThroughTheCustomOrTheDesktopProxy)
{
    const std::string peerAddress = "127.0.0.1:" + std::to_string(peer.Port());
    // An address nobody answers: only the proxy can make the test succeed.
    ChooseServerAt("192.0.2.1", "8080");
    // The desktop choice takes its proxy from the http_proxy environment variable. A request
    // through a proxy carries the full URL as its target.
    setenv("http_proxy", ("http://" + peerAddress).c_str(), 1);

    settings.SetProxy({ProxyChoice::Desktop, "", "", "", ""});
    settings.TestConnection();
    EXPECT_EQ(prompter.Last(), "info:测试成功！");
    EXPECT_EQ(target, "http://192.0.2.1:8080/kvnt/KVNTConsole?NetTest=NetTest");
    EXPECT_EQ(proxyAuthorization, "");

    // With the variable removed, only the custom proxy can reach the peer, and it sends its user
    // and password as Basic proxy credentials.
    unsetenv("http_proxy");
    settings.SetProxy({ProxyChoice::Custom, "127.0.0.1", std::to_string(peer.Port()), "alice", "pw"});
    settings.TestConnection();
    EXPECT_EQ(prompter.Last(), "info:测试成功！");
    EXPECT_EQ(target, "http://192.0.2.1:8080/kvnt/KVNTConsole?NetTest=NetTest");
    EXPECT_EQ(proxyAuthorization, "Basic YWxpY2U6cHc=");  // alice:pw
}

TEST_F(ConnectionTest, FailuresAndRefusals)
{
    ChooseServerAt("127.0.0.1", std::to_string(peer.Port()));
    // With the peer stopped, the test request fails and an error is shown.
    peer.Stop();
    settings.TestConnection();
    EXPECT_EQ(prompter.Last(), "error:测试失败！");

    prompter.messages.clear();
    // A custom proxy without a port is refused before any request is made, and this warning is the
    // only message.
    settings.SetProxy({ProxyChoice::Custom, "127.0.0.1", "", "", ""});
    settings.TestConnection();
    EXPECT_THAT(prompter.messages, ElementsAre("warning:代理设置不正确，不能保存！"));
}

} // namespace
} // namespace kvnt
