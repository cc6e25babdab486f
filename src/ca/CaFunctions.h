#pragma once
#include <memory>
#include <string>

namespace kvnt {

class AppConfig;
class Clock;
class Prompter;
struct LoginContext;

// The certificate functions every caller uses. Each reports its own failure with
// ShowSystemWarning and returns "", false or 0; callers stop without a message of their own.
// The provider follows LoginContext::CaKind ("1" the PKCS#11 token, else the provincial
// PKCS#12 store in ProgramDir/SC).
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
    std::string providerKind_;
};

// Base64 broken into lines of 76 characters, each full line followed by CR LF.
std::string Base64Lines(const std::string& bytes);
// Decodes Base64, skipping characters outside the alphabet; "=" ends its group.
std::string Base64DecodeLenient(const std::string& text);

} // namespace kvnt
