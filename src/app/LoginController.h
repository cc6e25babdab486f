#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kvnt {

class AppConfig;
class CaFunctions;
class ErrorLog;
class LocalStore;
class LoginGateway;
class Prompter;
struct LoginContext;
enum class LoginKind;
enum class WorkMode;

// The texts of the login window at the moment the login button is pressed.
struct LoginDraft {
    std::string user;     // the user box as it stands
    std::string subUser;  // the sub-user box as it stands
    std::string password;
};

enum class LoginField { None, User, SubUser, Password };

struct LoginOutcome {
    bool loggedIn = false;
    LoginField focus = LoginField::None;  // the box to focus after a failed check
};

// The rules of the login window: remembered choices, the user lists, the padding of the
// boxes, the login checks and the remembered users. The window only maps widgets to it.
class LoginController {
public:
    // Returns "" on success, otherwise the file or folder that could not be registered.
    using DeviceRegistration = std::function<std::string(const std::string& programDir)>;

    static constexpr const char* ModeKey = "开票状态";
    static constexpr const char* KindKey = "用户选择类型";
    static constexpr const char* RegisteredKey = "注册信息";

    LoginController(LocalStore& store, const AppConfig& config, LoginContext& login,
                    Prompter& prompter, LoginGateway& gateway, CaFunctions& ca,
                    const ErrorLog& log, DeviceRegistration registerDevice);

    // Creation of the window, in this order: StartSession, LoadNsr("0"), SelectServer,
    // RegisterKeyDeviceOnce.
    void StartSession();
    void SelectServer();
    void RegisterKeyDeviceOnce();

    // The choices remembered in the configuration.
    WorkMode RememberedMode() const;
    LoginKind RememberedKind() const;
    // A choice made (or restored): kept in the login record and written back.
    void ChooseMode(WorkMode mode);
    void ChooseKind(LoginKind kind);
    // The index in the CA selector; the first provider unless the second is chosen.
    void ChooseCa(int index);

    static std::string UserLabel(LoginKind kind);
    static bool ShowsSubUser(LoginKind kind);

    std::vector<std::string> LoadNsr(LoginKind kind);
    std::vector<std::string> LoadUser(const std::string& userName);

    // What the boxes hold after the user leaves them.
    std::string LeaveUserBox(const std::string& text) const;
    std::string LeaveSubUserBox(const std::string& text) const;

    LoginOutcome Login(const LoginDraft& draft);
    void SaveLoadUserToLocal(const std::string& user, const std::string& subUser);

    // The login window hands these on to the windows it opens (network settings).
    LoginContext& Context() const { return login_; }
    LocalStore& Store() const { return store_; }
    const AppConfig& Config() const { return config_; }

private:
    LoginField CheckDraft(const LoginDraft& draft);
    bool LoginOnline(const LoginDraft& draft);
    bool LoginOffline(const LoginDraft& draft);
    bool CheckOfflineCertificate();
    bool IsOfficer() const;
    std::vector<std::string> Names(const std::string& sql, const std::string& value,
                                   const std::string& column);
    void LogFault(const std::string& what) const;

    LocalStore& store_;
    const AppConfig& config_;
    LoginContext& login_;
    Prompter& prompter_;
    LoginGateway& gateway_;
    CaFunctions& ca_;
    const ErrorLog& log_;
    DeviceRegistration registerDevice_;
};

} // namespace kvnt
