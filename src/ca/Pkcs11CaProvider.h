#pragma once
#include "ca/CaCertificate.h"
#include "ca/CaProvider.h"

#include <libp11.h>

#include <string>

namespace kvnt {

// How to log in to a token, from what it reports of its user PIN. The default PIN is a guess:
// it may only spend a try while the token has tries to spare.
enum class PinLogin { DefaultThenAsk, AskOnly, Locked };
PinLogin PlanPinLogin(bool countLow, bool finalTry, bool locked);

// The second provider: a PKCS#11 token opened through libp11, its certificate checked
// against the CA certificates in ProgramDir/SC/ca. Signatures are detached CMS SignedData
// that carry the signer's certificate. The token stays logged in while this object lives,
// so that the PIN is asked at most once.
class Pkcs11CaProvider final : public CaFunctions::Provider {
public:
    static constexpr const char* ModuleKey = "CA模块路径";
    static constexpr const char* DefaultModule = "/usr/lib/softhsm/libsofthsm2.so";
    static constexpr const char* DefaultPin = "1234";  // while CA默认PIN码 is unset (a secret)

    Pkcs11CaProvider(const std::string& programDir, Prompter& prompter, const AppConfig& config,
                     const Clock& clock);
    ~Pkcs11CaProvider() override;
    Pkcs11CaProvider(const Pkcs11CaProvider&) = delete;
    Pkcs11CaProvider& operator=(const Pkcs11CaProvider&) = delete;

    bool Open() override;
    std::string Issuer() override;
    std::string TaxId() override;
    std::string SerialNumber() override;
    std::string SubAccount() override;
    std::string Sign(const std::string& text) override;
    Verdict Verify(const std::string& text, const std::string& signature) override;

private:
    bool LoadModule();
    bool LoggedIn() const;
    bool FindToken();
    // Reports its own failure.
    bool LogIn();
    void ReleaseSlots();
    // The signer's certificate: the one the signature carries, else the token's by issuer and serial.
    X509Ptr SignerCertificate(CMS_ContentInfo* cms, CMS_SignerInfo* signer) const;

    std::filesystem::path caFolder_;
    Prompter& prompter_;
    const AppConfig& config_;
    const Clock& clock_;
    PKCS11_CTX* context_ = nullptr;
    PKCS11_SLOT* slots_ = nullptr;
    unsigned int slotCount_ = 0;
    PKCS11_SLOT* slot_ = nullptr;
    PKCS11_CERT* tokenCert_ = nullptr;
    X509Ptr cert_;
};

} // namespace kvnt
