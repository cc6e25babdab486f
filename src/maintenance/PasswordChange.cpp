/*
 * Checks the three password edits, sends the change with the current password in a full request,
 * and makes the new password current only once the server confirms. For a key login, the key must
 * accept the change too. Submit runs the checks and then FUpdatePwd. FUpdatePwd does the exchange
 * through the configured proxy and hands a confirmed change to TakeNewPassword.
 */
#include "maintenance/PasswordChange.h"

#include "foundation/ErrorLog.h"
#include "foundation/Helpers.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"
#include "server/RequestBuilder.h"

#include <stdexcept>

namespace kvnt {
namespace {

// The window's wait cursor for exactly as long as the exchange runs.
class BusyScope {
public:
    explicit BusyScope(const std::function<void(bool)>& busy) : busy_(busy)
    {
        if (busy_)
            busy_(true);
    }
    ~BusyScope()
    {
        if (busy_)
            busy_(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    // A reference to the caller's function, here the busy member, so that function must outlive
    // the scope.
    const std::function<void(bool)>& busy_;
};

} // namespace

PasswordChange::PasswordChange(LoginContext& login, Prompter& prompter, const AppConfig& config,
                               const Clock& clock, const ErrorLog& log, HttpClient& client,
                               CertificateReader* certificates, PasswordKeyPort* keys)
    : login_(login), prompter_(prompter), config_(config), clock_(clock), log_(log), client_(client),
      certificates_(certificates), keys_(keys)
{
}

bool PasswordChange::AcceptsChar(char32_t c)
{
    return c == U'\b' || c == U'\r' || (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'z');
}

PasswordField PasswordChange::Check(const PasswordDraft& draft)
{
    const std::string oldTyped = Trim(draft.oldPassword);
    const std::string fresh = Trim(draft.newPassword);
    const std::string confirmation = Trim(draft.confirmation);
    // Warns with the text and returns the field, so each check stops at the first refusal.
    auto refuse = [this](const char* text, PasswordField field) {
        prompter_.ShowWarning(text);
        return field;
    };
    if (oldTyped.empty())
        return refuse("【原密码】不能为空", PasswordField::Old);
    // The old password must equal the current login's password after trimming; it is checked
    // before the new password and the confirmation.
    if (oldTyped != login_.Password)
        return refuse("【原密码】输入不正确", PasswordField::Old);
    if (fresh.empty())
        return refuse("【新密码】不能为空", PasswordField::New);
    if (confirmation.empty())
        return refuse("【确认密码】不能为空", PasswordField::Confirmation);
    if (confirmation != fresh)
        return refuse("【新密码】和【确认密码】不相符", PasswordField::Confirmation);
    return PasswordField::None;
}

PasswordField PasswordChange::Submit(const PasswordDraft& draft)
{
    const PasswordField refused = Check(draft);
    // Only the checks decide the return value: a refused or failed exchange still returns None,
    // and FUpdatePwd's own prompts report the outcome.
    if (refused == PasswordField::None)
        FUpdatePwd(Trim(draft.oldPassword), Trim(draft.newPassword));
    return refused;
}

bool PasswordChange::FUpdatePwd(const std::string& oldTyped, const std::string& fresh)
{
    const std::string url = RequestBuilder(login_, prompter_, clock_, certificates_)
                                .Full({login_.ServerUrl, login_.NSRLSH, login_.FYHH, login_.UrlUserType,
                                       "updatepwdinfo", login_.Password});
    if (url.empty())
        return false;
    std::string text;
    try {
        // Applied before each request, so proxy settings saved since the last request take effect.
        ApplyProxySetup(client_, config_);
        std::string bytes;
        {
            // The inner block makes busy(false) come before decoding and prompts, and it is also
            // called when Get throws.
            BusyScope scope(busy);
            bytes = client_.Get(url + QueryParam("NEWPWD", fresh));
        }
        text = reply::Decode(bytes);
    } catch (const ConnectionError& error) {
        // ConnectionError is caught ahead of the general runtime_error, so a failed connection
        // gets the connection report instead of a log line.
        reply::ReportConnectionFailure(prompter_, clock_, error);
        return false;
    } catch (const std::runtime_error& error) {
        // A reply that is not GBK: nothing changed here.
        log_.Write("用户密码修改", error.what());
        return false;
    }
    // The one command whose "■" reply is the confirmation.
    const bool accepted = reply::IsRefusal(text);
    // If the key side fails, the server's text is not shown, false is returned and login_.Password
    // keeps its old value.
    if (accepted && !TakeNewPassword(oldTyped, fresh))
        return false;
    prompter_.ShowInfo(text);
    return accepted;
}

bool PasswordChange::TakeNewPassword(const std::string& oldTyped, const std::string& fresh)
{
    if (login_.IsKeyLogin()) {
        if (!keys_) {
            // No key device in this program: the key cannot follow, so the password stays.
            prompter_.ShowWarning("请插入Ukey!");
            return false;
        }
        // setPassword runs only after ensureReady succeeded.
        if (!keys_->ensureReady() || !keys_->setPassword(oldTyped, fresh))
            return false;
    }
    // Set only after any key step succeeded, so later requests built from the login carry the new
    // password.
    login_.Password = fresh;
    return true;
}

} // namespace kvnt
