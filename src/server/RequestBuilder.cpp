/*
 * Builds request URLs for the server. Each value is converted to GBK and percent-encoded. Full
 * checks the inputs, adds an empty safeid and, when the login has CA enabled, certificate
 * parameters whose tax id must match the login. Plain checks and builds the query only. Both
 * return an empty string on any failure, some failures after a warning.
 */
#include "server/RequestBuilder.h"

#include "foundation/Clock.h"
#include "foundation/Helpers.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "foundation/TextCodec.h"
#include "server/CertificateReader.h"

#include <stdexcept>

namespace kvnt {
namespace {

constexpr const char* KeyMismatch = "key中的信息与您的基本信息不符，请确认key是否有效！";

// These are the URL unreserved characters; every other byte, including every GBK byte, becomes %XX
// in upper case, so "a b" gives "a%20b".
bool Unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

} // namespace

std::string EncodeQueryValue(const std::string& utf8)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : Utf8ToGbk(utf8)) {
        if (Unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string QueryParam(const std::string& name, const std::string& value)
{
    return "&" + name + "=" + EncodeQueryValue(value);
}

RequestBuilder::RequestBuilder(const LoginContext& login, Prompter& prompter, const Clock& clock,
                               CertificateReader* certificates)
    : login_(login), prompter_(prompter), clock_(clock), certificates_(certificates)
{
}

// The boxes of the builder carry the title as caption, a warning icon and stay on top:
// that is the system warning box.
bool RequestBuilder::Checked(const RequestInputs& in, const char* emptyUserText) const
{
    const char* problem = nullptr;
    // Only the first failing check is reported, in the order user id, command, server address.
    if (in.userId.empty())
        problem = emptyUserText;
    else if (in.command.empty())
        problem = "系统指令空！";
    else if (in.serverUrl.empty())
        problem = "服务器地址空，请在网络设置中选择服务器！";
    if (problem)
        prompter_.ShowSystemWarning(problem);
    return !problem;
}

std::string RequestBuilder::Query(const RequestInputs& in, bool withSafeId) const
{
    // The first parameter carries "?" itself, so each QueryParam's leading "&" joins the rest.
    std::string url = in.serverUrl + "?usertype=" + EncodeQueryValue(in.userType) + QueryParam("userid", in.userId) +
                      QueryParam("strFYH", in.fyh) + QueryParam("password", in.password);
    if (withSafeId)
        url += "&safeid=";
    // sysDate comes from the injected clock, so a fixed clock gives a fixed URL.
    return url + QueryParam("command", in.command) + QueryParam("sysDate", DateText(clock_.Now()));
}

std::string RequestBuilder::CertificateParams(const RequestInputs& in) const
{
    // A missing reader with CA enabled is a setup error and throws, unlike a key problem, which
    // returns empty.
    if (!certificates_)
        throw std::logic_error("a full request with CA use needs the certificate functions");
    CertificateReader& ca = *certificates_;
    if (!ca.CaOpen())
        return {};
    const std::string issuer = ca.CaIssuer();
    if (issuer.empty())
        return {};
    const std::string taxId = ca.CaTaxId();
    if (taxId.empty())
        return {};
    // Both tax ids are normalised before comparing; a mismatch warns the user, while an empty
    // field above fails silently.
    if (NormaliseForCompare(taxId) != NormaliseForCompare(login_.NSRSBH)) {
        prompter_.ShowWarning(KeyMismatch);
        return {};
    }
    // For user types "1" and "3", the key's sub-account must also equal fyh exactly.
    if (in.userType == "1" || in.userType == "3") {
        const std::string subAccount = ca.CaSubAccount();
        if (subAccount.empty())
            return {};
        if (subAccount != in.fyh) {
            prompter_.ShowWarning(KeyMismatch);
            return {};
        }
    }
    const std::string serial = ca.CaSerialNumber();
    if (serial.empty())
        return {};
    return QueryParam("caissuer", issuer) + QueryParam("cataxid", taxId) + QueryParam("cacertsn", serial);
}

std::string RequestBuilder::Full(const RequestInputs& in) const
{
    if (!Checked(in, "纳税人识别号空！"))
        return {};
    std::string url = Query(in, true);
    if (!login_.CaEnabled)
        return url;
    const std::string certificate = CertificateParams(in);
    // Empty certificate text fails the whole request, so nothing is sent without a matching key.
    return certificate.empty() ? std::string() : url + certificate;
}

std::string RequestBuilder::Plain(const RequestInputs& in) const
{
    if (!Checked(in, "税务人员用户名不能空！"))
        return {};
    return Query(in, false);
}

} // namespace kvnt
