#pragma once
#include "app/LoginGateway.h"

#include <memory>

namespace kvnt {

class AppConfig;
class Clock;
class HttpClient;
class LoginKeyPort;
class Prompter;
struct LoginContext;

// The online login against the server (loadinfo on the login window's own client). The key
// operations go to the key port; without one every key operation answers "该功能未开通" and
// fails, so a key login never passes unchecked.
class OnlineLoginGateway final : public LoginGateway {
public:
    OnlineLoginGateway(LoginContext& login, const AppConfig& config, Prompter& prompter, const Clock& clock,
                       LoginKeyPort* keys = nullptr);
    ~OnlineLoginGateway() override;

    OnlineLogin LoadMainForm(const std::string& userId, const std::string& fyhh,
                             const std::string& password) override;
    OnlineLogin LoadSWRYForm(const std::string& userName, const std::string& password) override;

    bool ensureReady() override;
    std::string getValue(const std::string& name) override;
    std::string getUkeyTime(int width) override;
    bool getNsr() override;

private:
    enum class Reply { Usable, Stopped };
    // loadinfo: the reply text, or Stopped after the reason was shown.
    Reply FetchLoginInfo(const std::string& userId, const std::string& fyhh, const std::string& userType,
                         const std::string& password, std::string& text);
    OnlineLogin TaxpayerSteps(const std::string& fyhh, const std::string& reply);
    bool KeyMatchesLogin(const std::string& fyhh);
    HttpClient& Client();

    LoginContext& login_;
    const AppConfig& config_;
    Prompter& prompter_;
    const Clock& clock_;
    LoginKeyPort* keys_;
    std::unique_ptr<HttpClient> client_;
};

} // namespace kvnt
