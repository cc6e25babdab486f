#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvnt {

class AppConfig;
class HttpClient;
class LocalStore;
class Prompter;
class SecretStore;
struct LoginContext;

// One row of 服务器列表 as the network settings show it.
struct ServerRow {
    std::string name;
    std::string address;
    std::string port;
    bool selected = false;     // 选定标志 = 1
    bool userDefined = false;  // 自定义标志 = 1: the user's own row, editable and deletable
    bool tls = false;          // 加密标志 = 1: reached over https
};

// What the host-info window edits.
struct ServerFields {
    std::string name;
    std::string address;
    std::string port;
    bool tls = false;
};

enum class ProxyChoice { None = 0, Desktop = 1, Custom = 2 };

// The proxy part of the window as typed.
struct ProxyDraft {
    ProxyChoice choice = ProxyChoice::None;
    std::string host;
    std::string port;
    std::string user;
    std::string password;

    bool operator==(const ProxyDraft&) const = default;
};

// What the host-info window shows when the look/edit button is pressed.
struct HostInfoView {
    ServerFields fields;
    bool editable = false;
};

// The values "增加" puts into the host-info edits.
inline const ServerFields NewServerDefaults{"新服务器名", "127.0.0.1", "80"};

// The network settings: the server list of 服务器列表 (each server plain http or TLS), the proxy
// of the configuration file (its password in the secret store) and the connection test. Holds
// what the window shows as plain data; the window maps it to widgets.
class NetworkSettings {
public:
    static constexpr const char* LookCaption = "查看";
    static constexpr const char* EditCaption = "修改";

    NetworkSettings(LocalStore& store, const AppConfig& config, LoginContext& login,
                    Prompter& prompter, SecretStore& secrets);
    ~NetworkSettings();
    NetworkSettings(const NetworkSettings&) = delete;
    NetworkSettings& operator=(const NetworkSettings&) = delete;

    // Proxy from the configuration, then the server list; "确定" stays disabled.
    void Open();

    const std::vector<ServerRow>& Servers() const { return servers_; }
    int Chosen() const { return chosen_; }  // index into Servers(), -1 when none
    const ServerRow* ChosenRow() const;
    const ProxyDraft& Proxy() const { return proxy_; }
    bool ProxyEditsEnabled() const { return proxy_.choice == ProxyChoice::Custom; }
    bool OkEnabled() const { return okEnabled_; }
    const std::string& LookEditCaption() const { return lookEditCaption_; }
    bool DeleteVisible() const { return lookEditCaption_ == EditCaption; }
    // False while the database predates the TLS mark (until its upgrade): rows are then plain.
    bool TlsAvailable() const { return tlsAvailable_; }
    // Where the proxy password is kept, for the line under the password edit.
    std::string PasswordNote() const;

    // Any change of the proxy part enables "确定".
    void SetProxy(const ProxyDraft& proxy);
    // The user picked a name from the list; an unknown name only warns.
    void ChooseServer(const std::string& name);

    // The look/edit button; with none chosen the window shows empty edits.
    HostInfoView LookEdit() const;
    // "保存" of the host-info window: a new row becomes the selected server at once; an
    // edited row loses its selection until the settings are confirmed. False when refused.
    bool AddServer(const ServerFields& fields);
    bool UpdateServer(const std::string& currentName, const ServerFields& fields);

    // "确定": true when the window may close.
    bool Confirm();
    // "测试": GET of the chosen server's test page through the proxy as typed. busy(true)
    // before the exchange and busy(false) after it, for the window's cursor.
    void TestConnection(const std::function<void(bool)>& busy = {});
    // "删除" of the context menu, for a user row only.
    bool DeleteChosen();

private:
    void LoadServers();
    void ShowChoice(const ServerRow& row);
    void WriteTlsMark(const ServerFields& fields);
    bool ProxyIncomplete() const;
    void SaveProxy();
    bool SelectChosen(const std::string& name);
    void AfterSelectionSaved();
    bool RunTest();
    HttpClient& TestClient();

    LocalStore& store_;
    const AppConfig& config_;
    LoginContext& login_;
    Prompter& prompter_;
    SecretStore& secrets_;

    std::vector<ServerRow> servers_;
    int chosen_ = -1;
    std::string lookEditCaption_ = LookCaption;
    ProxyDraft proxy_;
    bool okEnabled_ = false;
    bool tlsAvailable_ = false;
    std::unique_ptr<HttpClient> testClient_;  // created on first use
};

// The list of downloaded versions belongs to the server it came from: the first confirm of
// a run removes it. Process-wide, like the run itself.
bool& VersionListClearedThisRun();

} // namespace kvnt
