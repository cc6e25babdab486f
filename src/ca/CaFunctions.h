#pragma once
#include "foundation/LoginContext.h"

#include <memory>
#include <string>

namespace kvnt {

class AppConfig;
class Clock;
class Prompter;

// The certificate functions every caller uses. Each reports its own failure with
// ShowSystemWarning and returns "", false or 0; callers stop without a message of their own.
// The provider follows LoginContext::CaKind (the second provider is the PKCS#11 token, the
// provincial one the PKCS#12 store in ProgramDir/SC).
class CaFunctions {
public:
    CaFunctions(const LoginContext& login, Prompter& prompter, const AppConfig& config,
                const Clock& clock);
    ~CaFunctions();

    bool CaOpen();
    std::string CaIssuer();        // with , ? = & ' " . and blanks removed
    std::string CaTaxId();
    std::string CaSerialNumber();
    std::string CaSubAccount();
    std::string CaSign(const std::string& text);
    bool CaConsistent();
    // 2 valid, 0 invalid, 1 cannot verify; never 2 without a real check.
    int CaVerify(const std::string& text, const std::string& signature);

    class Provider;

private:
    using Shape = std::string (*)(const std::string&);

    Provider& CurrentProvider();
    // One certificate field, shaped (trimmed at least); a failure or an empty result shows
    // its message and gives "".
    std::string ReadField(std::string (Provider::*read)(), const char* failurePrefix,
                          const char* emptyMessage, Shape shape);

    const LoginContext& login_;
    Prompter& prompter_;
    const AppConfig& config_;
    const Clock& clock_;
    std::unique_ptr<Provider> provider_;
    CaProvider providerKind_ = CaProvider::Provincial;
};

// Base64 broken into lines of 76 characters, each full line followed by CR LF.
std::string Base64Lines(const std::string& bytes);
// Decodes Base64, skipping characters outside the alphabet; "=" ends its group.
std::string Base64DecodeLenient(const std::string& text);

} // namespace kvnt
