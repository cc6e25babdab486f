#pragma once
#include "ca/CaCertificate.h"
#include "ca/CaProvider.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvnt {

// The provincial CA: software certificates (PKCS#12, *.p12 / *.pfx) in the store folder
// ProgramDir/SC, chosen by the provincial issuer; the CA certificates it trusts lie in
// ProgramDir/SC/ca. Its signature is a raw RSA signature (SHA-256, PKCS#1 v1.5) of which
// packets carry the last 128 bytes, so its keys have at most 1024 bits.
class ProvincialCaProvider final : public CaFunctions::Provider {
public:
    static constexpr const char* ProvincialIssuer =
        "C=CN, S=TAVEN, L=DELKA, O=Taveni Digital Certificate Authority Center CO.LTD, CN=TVCA";

    ProvincialCaProvider(const std::string& programDir, Prompter& prompter, const AppConfig& config,
                         const Clock& clock);

    bool Open() override;
    std::string Issuer() override;
    std::string TaxId() override;
    std::string SerialNumber() override;
    std::string SubAccount() override;
    std::string Sign(const std::string& text) override;
    Verdict Verify(const std::string& text, const std::string& signature) override;

private:
    // One PKCS#12 file as last parsed. Parsing is slow by design (password-based MAC and key
    // decryption), so a file is parsed again only when its bytes or the password change.
    struct Parsed {
        std::string bytes;
        std::string password;
        X509Ptr cert;  // null: not a certificate under this password
        PkeyPtr key;
        bool signs = false;  // the key made the test signature once
    };

    Parsed& ReadPkcs12(const std::filesystem::path& file);
    // The store's PKCS#12 files; forgets what was parsed of files that left it.
    std::vector<std::filesystem::path> Pkcs12Files();
    Parsed* FindPersonal();
    // Every provincial certificate of the store, with or without its key: the possible signers.
    std::vector<X509Ptr> StoreCertificates();
    std::string RawSign(const std::string& text) const;
    bool CheckValidity(const X509* cert) const;

    std::filesystem::path store_;
    std::filesystem::path caFolder_;
    Prompter& prompter_;
    const AppConfig& config_;
    const Clock& clock_;
    std::map<std::filesystem::path, Parsed> parsed_;
    X509Ptr cert_;
    PkeyPtr key_;
};

} // namespace kvnt
