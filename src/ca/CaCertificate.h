#pragma once
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Certificate reading shared by both CA providers, on OpenSSL.
namespace kvnt {

class AppConfig;
class Clock;
class Prompter;
struct LocalDateTime;

// An unexpected library failure; the caller reports it with its own message prefix.
class CaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OpenSslFree {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using X509Ptr = std::unique_ptr<X509, OpenSslFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using StorePtr = std::unique_ptr<X509_STORE, OpenSslFree>;

// The oldest queued OpenSSL error as text (or `what` alone); empties the queue.
std::string OpenSslError(const std::string& what);
// Throws CaError with OpenSslError(what).
[[noreturn]] void ThrowOpenSsl(const std::string& what);

// A setting of BaseSetInfo.ini, `fallback` while it is unset or empty.
std::string SettingOr(const AppConfig& config, const std::string& key, const std::string& fallback);

// The certificate a provider opened; throws CaError when none is open.
const X509* OpenedCertificate(const X509Ptr& cert);

// The issuer as "C=.., S=.., L=.., O=.., CN=..": those five components in that order,
// absent ones left out, the way the provincial store names its issuer.
std::string IssuerText(const X509* cert);
// Removes , ? = & ' " . and blanks, the form in which the issuer travels in requests.
std::string StripIssuerMarks(const std::string& issuer);
bool SameIssuer(const std::string& a, const std::string& b);
// Upper-case hexadecimal.
std::string SerialText(const X509* cert);
// Tax number and sub-account numbers the authorities write into their certificates.
inline constexpr const char* TaxIdOid = "1.2.86.11.7.5";
inline constexpr const char* ProvincialSubAccountOid = "2.4.16.11.7.4";
inline constexpr const char* TokenSubAccountOid = "1.3.6.1.4.1.5315.100.5.11";
// The extension's value as text: an ASN.1 string (UTF8String, PrintableString, IA5String,
// ...) or, failing that, the raw content bytes. "" when the certificate has no such extension.
std::string ExtensionText(const X509* cert, const std::string& oid);

// Days from the clock's date to the certificate's last day (local time), negative once it
// has passed. Reports "有效日期空" or "有效日期失败" itself and gives nothing then.
std::optional<long> DaysLeft(const X509* cert, const Clock& clock, Prompter& prompter);

// Certificate files (.pem/.crt/.cer, PEM or DER, several per PEM file) of one folder.
std::vector<X509Ptr> LoadCertificates(const std::filesystem::path& folder);
// The files of a folder whose extension is one of `extensions` (lower case), sorted by name.
std::vector<std::filesystem::path> FilesWithExtensions(const std::filesystem::path& folder,
                                                       const std::vector<std::string>& extensions);
std::string ReadFileBytes(const std::filesystem::path& file);

// X509_V_OK when the certificate chains up to one of `trusted`; a trusted certificate anchors the
// chain wherever it stands in it (a CA of SC/ca for the client, the registered certificate itself
// for the bureau). Without `at` validity dates are left to the callers; with it every
// certificate of the chain must be valid at that moment (local time).
int ChainError(X509* cert, const std::vector<X509Ptr>& trusted, const LocalDateTime* at = nullptr);
// The chain error names an issuer that is not among the trusted ones: nothing could be checked.
bool IssuerMissing(int chainError);

} // namespace kvnt
