#pragma once
#include <string>

namespace kvnt {

class CertificateReader;
class Clock;
class Prompter;
struct LoginContext;

// What every request names, whichever builder makes it.
struct RequestInputs {
    std::string serverUrl;
    std::string userId;
    std::string fyh;
    std::string userType;
    std::string command;
    std::string password;
};

// A query value as it travels: GBK bytes, percent-encoded except for letters, digits and
// "-_.~", so that "&", "=" and "#" inside a value stay inside it. Throws std::runtime_error
// for a character GBK cannot hold.
std::string EncodeQueryValue(const std::string& utf8);
// "&" + name + "=" + the encoded value: the command-specific parameters.
std::string QueryParam(const std::string& name, const std::string& value);

// The two request builders. An empty result means: do not send; the reason has been shown.
class RequestBuilder {
public:
    // The certificate reader is needed only by full requests while CaEnabled is set.
    RequestBuilder(const LoginContext& login, Prompter& prompter, const Clock& clock,
                   CertificateReader* certificates = nullptr);

    std::string Full(const RequestInputs& in) const;
    std::string Plain(const RequestInputs& in) const;

private:
    bool Checked(const RequestInputs& in, const char* emptyUserText) const;
    std::string Query(const RequestInputs& in, bool withSafeId) const;
    std::string CertificateParams(const RequestInputs& in) const;

    const LoginContext& login_;
    Prompter& prompter_;
    const Clock& clock_;
    CertificateReader* certificates_;
};

} // namespace kvnt
