#include "CertificateKey.h"

#include "aftercare/CaCertificate.h"
#include "aftercare/CaFunctions.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace kvnt::bureau {
namespace {

using BioPtr = std::unique_ptr<BIO, OpenSslFree>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpenSslFree>;

X509Ptr ReadPem(const std::string& pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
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

// A bare PKCS#1 v1.5 signature: the digest it names must be that of the text.
bool RawSignatureMatches(EVP_PKEY* key, const std::string& text, const std::string& signature)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key, nullptr),
                                                                         EVP_PKEY_CTX_free);
    std::string recovered(static_cast<std::size_t>(EVP_PKEY_get_size(key)), '\0');
    std::size_t length = recovered.size();
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
    if (!context || EVP_PKEY_verify_recover_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_verify_recover(context.get(), reinterpret_cast<unsigned char*>(recovered.data()), &length, sig,
                                signature.size()) != 1)
        return false;
    const auto* cursor = reinterpret_cast<const unsigned char*>(recovered.data());
    std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> info(d2i_X509_SIG(nullptr, &cursor, static_cast<long>(length)),
                                                            X509_SIG_free);
    if (!info)
        return false;
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(info.get(), &algorithm, &digest);
    const EVP_MD* md = EVP_get_digestbyobj(algorithm->algorithm);
    unsigned char computed[EVP_MAX_MD_SIZE];
    unsigned int computedLength = 0;
    if (!md || EVP_Digest(text.data(), text.size(), computed, &computedLength, md, nullptr) != 1)
        return false;
    return static_cast<unsigned int>(ASN1_STRING_length(digest)) == computedLength &&
           CRYPTO_memcmp(ASN1_STRING_get0_data(digest), computed, computedLength) == 0;
}

// A detached CMS signature made with this very certificate (its chain is the gatekeeper's business).
bool CmsSignatureMatches(X509* cert, const std::string& text, const std::string& signature)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(signature.data());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(signature.size())));
    if (!cms)
        return false;
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(signers) != 1 || CMS_SignerInfo_cert_cmp(sk_CMS_SignerInfo_value(signers, 0), cert) != 0)
        return false;
    auto freeStack = [](STACK_OF(X509) * stack) { sk_X509_free(stack); };
    std::unique_ptr<STACK_OF(X509), decltype(freeStack)> certs(sk_X509_new_null(), freeStack);
    if (!certs || !sk_X509_push(certs.get(), cert))
        return false;
    BioPtr content(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    return content && CMS_verify(cms.get(), certs.get(), nullptr, content.get(), nullptr,
                                 CMS_NOVERIFY | CMS_NOINTERN | CMS_BINARY) == 1;
}

} // namespace

Certificate CertificateFromPemFile(const std::string& nsrlsh, const std::string& fyhh, const std::string& path)
{
    X509Ptr cert = ReadPem(ReadFileBytes(path));
    if (!cert)
        throw std::runtime_error("no certificate in " + path);
    Certificate c{nsrlsh, fyhh, StripIssuerMarks(IssuerText(cert.get())), ExtensionText(cert.get(), TaxIdOid),
                  SerialText(cert.get()), PemOf(cert.get())};
    if (c.issuer.empty() || c.taxNumber.empty() || c.serial.empty())
        throw std::runtime_error("the certificate in " + path + " lacks issuer, tax number or serial");
    return c;
}

bool SignatureMatches(const std::string& pem, const std::string& text, const std::string& signature)
{
    X509Ptr cert = ReadPem(pem);
    const std::string bytes = Base64DecodeLenient(signature);
    EVP_PKEY* key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    if (!key || bytes.empty())
        return false;
    const bool matches = RawSignatureMatches(key, text, bytes) || CmsSignatureMatches(cert.get(), text, bytes);
    ERR_clear_error();
    return matches;
}

} // namespace kvnt::bureau
