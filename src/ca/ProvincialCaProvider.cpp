/*
 * Finds the provincial personal certificate among the PKCS#12 files in the store folder, checks
 * it, and signs and verifies with raw RSA PKCS#1 v1.5 over SHA-256. Open goes through
 * FindPersonal, which parses each file via ReadPkcs12 into the parsed_ cache keyed by path, and
 * takes shared references to the first matching certificate and key into cert_ and key_. The reads
 * and Sign use those two fields. Verify instead tries every provincial certificate in the store,
 * keyed or not, since the signature names no signer. Pkcs12Files prunes the cache each time the
 * folder is listed.
 */
#include "ca/ProvincialCaProvider.h"

#include "ca/SignatureRule.h"

#include "foundation/AppConfig.h"
#include "foundation/ProgramSecrets.h"
#include "foundation/Prompter.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>

#include <algorithm>

namespace kvnt {

namespace {

// What packets carry of a provincial signature: all of one made by an RSA key of up to 1024 bits.
constexpr std::size_t SignatureTail = 128;

// Another owner of the same certificate or key; the cache keeps its own.
X509Ptr Shared(X509* cert)
{
    // The reference count is raised before wrapping, so freeing the returned pointer leaves the
    // cache's certificate or key alive.
    X509_up_ref(cert);
    return X509Ptr(cert);
}

PkeyPtr Shared(EVP_PKEY* key)
{
    EVP_PKEY_up_ref(key);
    return PkeyPtr(key);
}

} // namespace

ProvincialCaProvider::ProvincialCaProvider(const std::string& programDir, Prompter& prompter,
                                           const AppConfig& config, const Clock& clock)
    : store_(std::filesystem::path(programDir) / "SC"), caFolder_(store_ / "ca"), prompter_(prompter),
      config_(config), clock_(clock)
{
}

bool ProvincialCaProvider::Open()
{
    // Both are cleared first so a failed Open leaves neither certificate nor key from an earlier
    // success.
    cert_.reset();
    key_.reset();
    std::error_code error;
    // The error_code overload keeps a missing or unreadable folder from throwing; it simply reads
    // as not a directory.
    if (!std::filesystem::is_directory(store_, error)) {
        prompter_.ShowSystemWarning("读澜州CA证书失败：请确认证书已完整安装！\n"
                                    "（并在“基本信息维护”中选定颁发机构）");
        return false;
    }
    Parsed* found = FindPersonal();
    if (!found) {
        prompter_.ShowSystemWarning("读澜州CA证书失败：没有找到证书！\n"
                                    "（请正确安装证书并在“基本信息维护”中选定颁发机构）");
        return false;
    }
    // A certificate without a private key, or with a key that doesn't match it, is refused.
    if (!found->key || X509_check_private_key(found->cert.get(), found->key.get()) != 1) {
        ERR_clear_error();
        prompter_.ShowSystemWarning("没有找到预期的证书！");
        return false;
    }
    if (!CheckValidity(found->cert.get()))
        return false;
    // EVP_PKEY_get_size is the signature length in bytes: a 1024-bit RSA key gives 128 and passes,
    // a 2048-bit key gives 256 and is refused.
    if (EVP_PKEY_get_size(found->key.get()) > static_cast<int>(SignatureTail)) {
        prompter_.ShowSystemWarning("读CA证书失败：证书密钥长于1024位，其签名不能完整传送！");
        return false;
    }
    cert_ = Shared(found->cert.get());
    key_ = Shared(found->key.get());
    // A key that signed once still signs.
    if (!found->signs)
        found->signs = !RawSign("试签名").empty();
    return found->signs;
}

bool ProvincialCaProvider::CheckValidity(const X509* cert) const
{
    const std::optional<long> daysLeft = DaysLeft(cert, clock_, prompter_);
    if (!daysLeft)
        return false;
    if (*daysLeft < 0) {  // usable through its last day
        prompter_.ShowSystemWarning("CA证书已经过期，请确认本机时间再试一次！");
        return false;
    }
    return true;
}

ProvincialCaProvider::Parsed& ProvincialCaProvider::ReadPkcs12(const std::filesystem::path& file)
{
    // File and password are read on every call; only the slow parse is skipped when both equal
    // what the entry holds.
    std::string bytes = ReadFileBytes(file);
    ProgramSecrets secrets(config_);
    std::string password = ReadSecret(secrets, config_, CaFilePassword);
    // A path seen for the first time gets a default entry here, filled in below.
    Parsed& entry = parsed_[file];
    if (entry.bytes == bytes && entry.password == password)
        return entry;
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
        d2i_PKCS12(nullptr, &cursor, static_cast<long>(bytes.size())), PKCS12_free);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // PKCS12_parse returns owned key, certificate and chain; the chain is not used and is freed at
    // once.
    const bool parsed = p12 && PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &chain) == 1;
    sk_X509_pop_free(chain, X509_free);
    ERR_clear_error();  // a damaged file or one under another password is not ours
    // A failed parse, or one with no certificate, keeps neither key nor certificate, so the entry
    // marks the file unusable under this password.
    if (!parsed || !cert) {
        EVP_PKEY_free(key);
        X509_free(cert);
        cert = nullptr;
        key = nullptr;
    }
    // Replacing the whole entry also resets signs, so a changed file must pass the trial signature
    // again.
    entry = Parsed{std::move(bytes), std::move(password), X509Ptr(cert), PkeyPtr(key)};
    return entry;
}

std::vector<std::filesystem::path> ProvincialCaProvider::Pkcs12Files()
{
    // Entries for paths no longer listed are erased; a file that comes back later is parsed
    // afresh.
    std::vector<std::filesystem::path> files = FilesWithExtensions(store_, {".p12", ".pfx"});
    std::erase_if(parsed_, [&files](const auto& entry) {
        return std::find(files.begin(), files.end(), entry.first) == files.end();
    });
    return files;
}

ProvincialCaProvider::Parsed* ProvincialCaProvider::FindPersonal()
{
    for (const auto& file : Pkcs12Files()) {
        Parsed& entry = ReadPkcs12(file);
        // Files are tried in the order FilesWithExtensions lists them, and the first with the
        // provincial issuer wins even if another also matches.
        if (entry.cert && SameIssuer(IssuerText(entry.cert.get()), ProvincialIssuer))
            return &entry;
    }
    return nullptr;
}

std::vector<X509Ptr> ProvincialCaProvider::StoreCertificates()
{
    // Loose certificates in the store folder and those inside PKCS#12 files are both candidates;
    // any of another issuer is dropped afterwards.
    std::vector<X509Ptr> certificates = LoadCertificates(store_);
    for (const auto& file : Pkcs12Files())
        if (const Parsed& entry = ReadPkcs12(file); entry.cert)
            certificates.push_back(Shared(entry.cert.get()));
    std::erase_if(certificates,
                  [](const X509Ptr& cert) { return !SameIssuer(IssuerText(cert.get()), ProvincialIssuer); });
    return certificates;
}

std::string ProvincialCaProvider::Issuer()
{
    return IssuerText(OpenedCertificate(cert_));
}

std::string ProvincialCaProvider::TaxId()
{
    return ExtensionText(OpenedCertificate(cert_), TaxIdOid);
}

std::string ProvincialCaProvider::SerialNumber()
{
    return SerialText(OpenedCertificate(cert_));
}

std::string ProvincialCaProvider::SubAccount()
{
    return ExtensionText(OpenedCertificate(cert_), ProvincialSubAccountOid);
}

std::string ProvincialCaProvider::RawSign(const std::string& text) const
{
    OpenedCertificate(cert_);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    // The first call, with a null buffer, yields the maximum length; the second fills the buffer
    // and may lower length, hence the resize.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size()) != 1)
        ThrowOpenSsl("EVP_DigestSign");
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1)
        ThrowOpenSsl("EVP_DigestSign");
    signature.resize(length);
    return signature;
}

std::string ProvincialCaProvider::Sign(const std::string& text)
{
    std::string signature = RawSign(text);
    // Packets keep the last 128 bytes; a longer signature would lose its head and never verify.
    if (signature.size() > SignatureTail)
        throw CaError("signature longer than " + std::to_string(SignatureTail) + " bytes");
    // The signature, at most 128 bytes here, goes out as Base64 lines like the token provider's.
    return Base64Lines(signature);
}

CaFunctions::Provider::Verdict ProvincialCaProvider::Verify(const std::string& text,
                                                            const std::string& signature)
{
    const std::string bytes = Base64DecodeLenient(signature);
    // A signature that decodes to nothing cannot be matched to any key.
    if (bytes.empty())
        return Verdict::CannotVerify;
    // The signature names no signer: the signer is the certificate whose key recovers a
    // well-formed digest from it.
    const std::vector<X509Ptr> trusted = LoadCertificates(caFolder_);
    // Pkcs1Verdict gives nothing when this certificate's key did not make the signature, and the
    // loop moves on; the first certificate that recovers a DigestInfo decides the verdict, valid
    // or not.
    for (const auto& cert : StoreCertificates())
        if (const std::optional<Verdict> verdict = Pkcs1Verdict(cert.get(), text, bytes, trusted, clock_.Now()))
            return *verdict;
    return Verdict::CannotVerify;
}

} // namespace kvnt
