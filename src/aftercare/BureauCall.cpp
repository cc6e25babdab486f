/*
 * Builds and sends one after-care request to the bureau. Url chooses the user type and the URL
 * shape, then appends the command's parameters. Get and Post share Send, which applies the proxy
 * setup and turns connection errors into a Failed result instead of throwing. ReportFailure prints
 * the caller's text, and ReplyText and Timed help with replies and info lines.
 */
#include "aftercare/BureauCall.h"

#include "ca/CaFunctions.h"
#include "foundation/Clock.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "server/CaCertificateReader.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"
#include "server/RequestBuilder.h"

namespace kvnt {

BureauCall::BureauCall(AftercarePorts ports, std::string command, Shape shape, UserType type)
    : p_(ports), command_(std::move(command)), shape_(shape), type_(type)
{
}

std::string BureauCall::Url(const Params& params) const
{
    const LoginContext& login = p_.login;
    // UserType::Save swaps in the login's save user type; every other input comes from the login
    // and the command.
    const RequestInputs in{login.ServerUrl, login.NSRLSH, login.FYHH,
                           type_ == UserType::Save ? login.SaveUserType : login.UrlUserType, command_, login.Password};
    std::string url;
    if (shape_ == Shape::Full) {
        // Only the full shape reads CA certificates, and the reader lives for this one build.
        CaCertificateReader certificates(p_.ca);
        url = RequestBuilder(login, p_.prompter, p_.clock, &certificates).Full(in);
    } else {
        url = RequestBuilder(login, p_.prompter, p_.clock).Plain(in);
    }
    // An empty URL is returned without parameters, so callers can test it for empty.
    if (url.empty())
        return url;
    for (const auto& [name, value] : params)
        url += QueryParam(name, value);
    return url;
}

BureauCall::Result BureauCall::Get(const std::string& url) const
{
    return Send(url, nullptr);
}

BureauCall::Result BureauCall::Post(const std::string& url, const std::string& body) const
{
    return Send(url, &body);
}

BureauCall::Result BureauCall::Send(const std::string& url, const std::string* body) const
{
    Result result;
    ApplyProxySetup(p_.client, p_.config);
    try {
        // A non-null body means POST; Get passes nullptr.
        result.raw = body ? p_.client.PostText(url, *body) : p_.client.Get(url);
        result.status = Result::Status::Replied;
    } catch (const ConnectionError& e) {
        result.status = Result::Status::Failed;
        result.error = e.what();
        result.browserProxy = e.BrowserProxyInUse();
    }
    return result;
}

void BureauCall::ReportFailure(const Result& result, const std::string& text) const
{
    p_.prompter.InfoLine(Timed(text, p_.clock));
    if (result.browserProxy)
        p_.prompter.InfoLine(reply::BrowserProxyNote);
}

std::string ReplyText(const std::string& raw)
{
    try {
        // A decode failure becomes an empty string, so callers can show the result without
        // catching anything.
        return reply::Decode(raw);
    } catch (const std::exception&) {
        return {};
    }
}

std::string Timed(const std::string& text, const Clock& clock)
{
    return text + DateTimeText(clock.Now());
}

} // namespace kvnt
