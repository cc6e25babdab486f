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

std::string PemOf(const X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), const_cast<X509*>(cert)) != 1)
        ThrowOpenSsl("PEM_write_bio_X509");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Every certificate of a PEM text.
std::vector<X509Ptr> ReadPems(const std::string& pem)
{
    std::vector<X509Ptr> certificates;
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    while (bio) {
        X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!cert)
            break;
        certificates.push_back(std::move(cert));
    }
    ERR_clear_error();
    return certificates;
}

// Noon of a "yyyy-mm-dd" day: what certificates must be valid at.
LocalDateTime NoonOf(const std::string& day)
{
    LocalDateTime t;
    if (std::sscanf(day.c_str(), "%4d-%2d-%2d", &t.year, &t.month, &t.day) != 3)
        throw std::runtime_error("not a date: " + day);
    t.hour = 12;
    return t;
}

} // namespace

Certificate CertificateFromPemFile(const std::string& nsrlsh, const std::string& fyhh, const std::string& path)
{
    std::vector<X509Ptr> read = ReadPems(ReadFileBytes(path));
    if (read.empty())
        throw std::runtime_error("no certificate in " + path);
    const X509Ptr& cert = read.front();
    Certificate c{nsrlsh, fyhh, StripIssuerMarks(IssuerText(cert.get())), ExtensionText(cert.get(), TaxIdOid),
                  SerialText(cert.get()), PemOf(cert.get())};
    if (c.issuer.empty() || c.taxNumber.empty() || c.serial.empty())
        throw std::runtime_error("the certificate in " + path + " lacks issuer, tax number or serial");
    return c;
}

std::vector<std::string> CaCertificatesFromPemFile(const std::string& path)
{
    std::vector<std::string> pems;
    for (const X509Ptr& cert : ReadPems(ReadFileBytes(path))) {
        if (X509_check_ca(cert.get()) < 1)
            throw std::runtime_error("the certificate " + IssuerText(cert.get()) + " in " + path + " is no CA");
        pems.push_back(PemOf(cert.get()));
    }
    if (pems.empty())
        throw std::runtime_error("no certificate in " + path);
    return pems;
}

bool SignatureHolds(const std::string& pem, const std::vector<std::string>& trusted, const std::string& date,
                    const std::string& text, const std::string& signature)
{
    std::vector<X509Ptr> signers = ReadPems(pem);
    const std::string bytes = Base64DecodeLenient(signature);
    if (signers.empty() || bytes.empty())
        return false;
    std::vector<X509Ptr> anchors;
    for (const std::string& ca : trusted) {
        for (X509Ptr& cert : ReadPems(ca))
            anchors.push_back(std::move(cert));
    }
    X509* signer = signers.front().get();
    const LocalDateTime at = NoonOf(date);
    if (const std::optional<SignatureVerdict> verdict = Pkcs1Verdict(signer, text, bytes, anchors, at))
        return *verdict == SignatureVerdict::Valid;
    const CmsPtr cms = ReadDetachedCms(bytes);
    return cms && CmsVerdict(cms.get(), signer, text, anchors, at) == SignatureVerdict::Valid;
}

} // namespace kvnt::bureau
