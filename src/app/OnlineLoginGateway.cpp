/*
 * Runs the online login against the server and forwards key operations to an optional key port.
 * FetchLoginInfo builds the loadinfo URL, sends it on a login client created on first use, decodes
 * the reply and stops with a shown reason when the reply is empty or refused. LoadMainForm applies
 * the taxpayer reply and, on a key login, checks the key through the port. LoadSWRYForm stores the
 * officer's reply instead. Each public entry catches exceptions and reports how far the login got.
 */
#include "app/OnlineLoginGateway.h"

#include "app/LoginKeyPort.h"
#include "app/LoginReply.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"
#include "server/RequestBuilder.h"

#include <exception>

namespace kvnt {
namespace {

constexpr const char* LoginFailed = "登录失败！";
constexpr const char* NoLoginInfo = "无法获取登录信息，请确认您已经开通网络发票客户端功能。";

} // namespace

OnlineLoginGateway::OnlineLoginGateway(LoginContext& login, const AppConfig& config, Prompter& prompter,
                                       const Clock& clock, LoginKeyPort* keys)
    : login_(login), config_(config), prompter_(prompter), clock_(clock), keys_(keys)
{
}

OnlineLoginGateway::~OnlineLoginGateway() = default;

HttpClient& OnlineLoginGateway::Client()
{
    // The client is created on first use and reused for later login attempts.
    if (!client_)
        client_ = std::make_unique<HttpClient>(ClientRole::Login);
    return *client_;
}

OnlineLoginGateway::Reply OnlineLoginGateway::FetchLoginInfo(const std::string& userId, const std::string& fyhh,
                                                             const std::string& userType,
                                                             const std::string& password, std::string& text)
{
    HttpClient& client = Client();
    // Proxy settings are applied before every request, not only when the client is created.
    ApplyProxySetup(client, config_);
    const std::string url =
        RequestBuilder(login_, prompter_, clock_).Plain({login_.ServerUrl, userId, fyhh, userType, "loadinfo", password});
    // An empty URL stops the login without a message here.
    if (url.empty())
        return Reply::Stopped;
    text = reply::Decode(client.Get(url));
    if (text.empty()) {
        prompter_.ShowInfo(NoLoginInfo);
        return Reply::Stopped;
    }
    if (reply::IsRefusal(text)) {
        prompter_.ShowInfo(text);
        return Reply::Stopped;
    }
    return Reply::Usable;
}

OnlineLogin OnlineLoginGateway::LoadMainForm(const std::string& userId, const std::string& fyhh,
                                             const std::string& password)
{
    // Exceptions before a usable reply give Refused; exceptions after it give Accepted, so the
    // controller still remembers a user the server answered.
    OnlineLogin reached = OnlineLogin::Refused;
    try {
        std::string text;
        if (FetchLoginInfo(userId, fyhh, login_.UrlUserType, password, text) == Reply::Stopped)
            return OnlineLogin::Refused;
        // From here on the user is remembered even when a later step stops the login.
        reached = OnlineLogin::Accepted;
        return TaxpayerSteps(fyhh, text);
    } catch (const std::exception&) {
        prompter_.ShowWarning(LoginFailed);
        return reached;
    }
}

OnlineLogin OnlineLoginGateway::TaxpayerSteps(const std::string& fyhh, const std::string& reply)
{
    if (!ApplyTaxpayerReply(reply, login_.UserKind, login_)) {
        prompter_.ShowWarning(LoginFailed);
        return OnlineLogin::Accepted;
    }
    // Cleared before the key check, so a login that is not a key login never carries an earlier
    // value.
    login_.OfflinePending = false;
    if (login_.IsKeyLogin() && !KeyMatchesLogin(fyhh))
        return OnlineLogin::Accepted;
    return OnlineLogin::LoggedIn;
}

bool OnlineLoginGateway::KeyMatchesLogin(const std::string& fyhh)
{
    if (!ensureReady())
        return false;
    login_.KeyState = getValue("6");
    if (!getNsr())
        return false;
    if (login_.TypedUserId != login_.NSRLSH) {
        prompter_.ShowWarning("ukey纳税人流水号不正确！");
        return false;
    }
    if (fyhh != login_.FYHH) {
        prompter_.ShowWarning("分用户号不正确，请更换ukey！");
        return false;
    }
    return keys_->haveOffWscKp();
}

OnlineLogin OnlineLoginGateway::LoadSWRYForm(const std::string& userName, const std::string& password)
{
    try {
        std::string text;
        // Officers always use user type "4" and no sub-user number, whatever UrlUserType holds.
        if (FetchLoginInfo(userName, "", "4", password, text) == Reply::Stopped)
            return OnlineLogin::Refused;
        // TypedUserId is set first because ApplyOfficerReply copies it into NSRLSH.
        login_.TypedUserId = userName;
        login_.Password = password;
        ApplyOfficerReply(text, login_);
        return OnlineLogin::LoggedIn;
    } catch (const std::exception&) {
        prompter_.ShowWarning(LoginFailed);
        return OnlineLogin::Refused;
    }
}

bool OnlineLoginGateway::ensureReady()
{
    // Without a port only this call shows a message; the other key calls fail silently with "" or
    // false.
    if (keys_)
        return keys_->ensureReady();
    ShowNotOpened(prompter_);
    return false;
}

std::string OnlineLoginGateway::getValue(const std::string& name)
{
    return keys_ ? keys_->getValue(name) : std::string();
}

std::string OnlineLoginGateway::getUkeyTime(int width)
{
    return keys_ ? keys_->getUkeyTime(width) : std::string();
}

bool OnlineLoginGateway::getNsr()
{
    return keys_ ? keys_->getNsr() : false;
}

} // namespace kvnt
