/*
 * Turns a certificate's PEM file into a Certificate record, and checks signatures from packets
 * against a registered certificate's PEM. CertificateFromPemFile parses the certificate and reads
 * the issuer, the tax-number extension and the serial from it. It also writes the certificate back
 * out as PEM so it can be stored. SignatureMatches parses that stored PEM again and trusts the
 * certificate itself as the chain's anchor. It then tries the signature as a bare PKCS#1 signature
 * before trying it as a detached CMS signature, judged at the bureau's day.
 */
#include "CertificateKey.h"

#include "ca/CaCertificate.h"
#include "ca/CaFunctions.h"
#include "ca/SignatureRule.h"
#include "foundation/Clock.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>

namespace kvnt::bureau {
namespace {

using BioPtr = std::unique_ptr<BIO, OpenSslFree>;

X509Ptr ReadPem(const std::string& pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // A failed parse leaves entries on OpenSSL's error queue; clearing them keeps later OpenSSL
    // calls from reporting this stale error. Unreadable text yields a null pointer.
    ERR_clear_error();
    return cert;
}

std::string PemOf(const X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), const_cast<X509*>(cert)) != 1)
        ThrowOpenSsl("PEM_write_bio_X509");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// The bureau's day at the present time of day.
LocalDateTime MomentOn(const std::string& day)
{
    LocalDateTime moment = SystemClock().Now();
    // Only the year, month and day are replaced, so the time of day stays the clock's. sscanf
    // stops at the first field it cannot read, and the fields after it keep the clock's values.
    std::sscanf(day.c_str(), "%d-%d-%d", &moment.year, &moment.month, &moment.day);
    return moment;
}

} // namespace

Certificate CertificateFromPemFile(const std::string& nsrlsh, const std::string& fyhh, const std::string& path)
{
    X509Ptr cert = ReadPem(ReadFileBytes(path));
    if (!cert)
        throw std::runtime_error("no certificate in " + path);
    // The issuer's marks are stripped so it matches the issuer text the client sends.
    Certificate c{nsrlsh, fyhh, StripIssuerMarks(IssuerText(cert.get())), ExtensionText(cert.get(), TaxIdOid),
                  SerialText(cert.get()), PemOf(cert.get())};
    if (c.issuer.empty() || c.taxNumber.empty() || c.serial.empty())
        throw std::runtime_error("the certificate in " + path + " lacks issuer, tax number or serial");
    return c;
}

bool SignatureMatches(const std::string& pem, const std::string& text, const std::string& signature,
                      const std::string& today)
{
    X509Ptr cert = ReadPem(pem);
    const std::string bytes = Base64DecodeLenient(signature);
    // With no certificate, or a signature that decodes to no bytes, neither signature form is
    // tried.
    if (!cert || bytes.empty())
        return false;
    // The registered certificate is the one the bureau trusts: it anchors the chain.
    std::vector<X509Ptr> trusted;
    trusted.emplace_back(X509_dup(cert.get()));
    const LocalDateTime at = MomentOn(today);
    // Any verdict from the PKCS#1 check is final, whether valid or not. Only when it gives none
    // are the bytes read as a detached CMS signature.
    if (const std::optional<SignatureVerdict> verdict = Pkcs1Verdict(cert.get(), text, bytes, trusted, at))
        return *verdict == SignatureVerdict::Valid;
    const CmsPtr cms = ReadDetachedCms(bytes);
    return cms && CmsVerdict(cms.get(), cert.get(), text, trusted, at) == SignatureVerdict::Valid;
}

} // namespace kvnt::bureau
