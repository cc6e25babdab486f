#pragma once
#include <functional>
#include <string>

namespace kvnt {

class AppConfig;
class CertificateReader;
class Clock;
class ErrorLog;
class HttpClient;
class Prompter;
struct LoginContext;

// The password edits as typed.
struct PasswordDraft {
    std::string oldPassword;
    std::string newPassword;
    std::string confirmation;
};

// The edit to focus after a refused check.
enum class PasswordField { None, Old, New, Confirmation };

// The key's side of a password change, for key logins. Each step reports its own failure.
class PasswordKeyPort {
public:
    virtual ~PasswordKeyPort() = default;
    virtual bool ensureReady() = 0;
    virtual bool setPassword(const std::string& oldPassword, const std::string& newPassword) = 0;
};

// The change of the network password: checks the edits, sends updatepwdinfo (a full
// request, so CA use adds the certificate) and, once the server confirms, makes the new
// password the one in use (and the key's, for a key login).
class PasswordChange {
public:
    static constexpr int MaxLength = 20;

    // A key login changes the key's password through `keys` after the server accepted the new
    // one; without a key device the change stops there, as with a key not inserted.
    PasswordChange(LoginContext& login, Prompter& prompter, const AppConfig& config, const Clock& clock,
                   const ErrorLog& log, HttpClient& client, CertificateReader* certificates = nullptr,
                   PasswordKeyPort* keys = nullptr);

    // Backspace, Enter, digits and "A" to "z" in character-code order (the six characters
    // between "Z" and "a" included); anything else is dropped.
    static bool AcceptsChar(char32_t c);

    // The checks of "确定" and then the change; the field to focus when a check refused.
    PasswordField Submit(const PasswordDraft& draft);

    // Sends the change; true when the server confirmed it and it took effect here.
    // busy(true) before the exchange and busy(false) after it, for the window's cursor.
    bool FUpdatePwd(const std::string& oldTyped, const std::string& fresh);

    std::function<void(bool)> busy;

private:
    PasswordField Check(const PasswordDraft& draft);
    bool TakeNewPassword(const std::string& oldTyped, const std::string& fresh);

    LoginContext& login_;
    Prompter& prompter_;
    const AppConfig& config_;
    const Clock& clock_;
    const ErrorLog& log_;
    HttpClient& client_;
    CertificateReader* certificates_;
    PasswordKeyPort* keys_;
};

} // namespace kvnt
