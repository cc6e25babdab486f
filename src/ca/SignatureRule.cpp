/*
 * Judges signatures for both providers. Pkcs1Verdict recovers the PKCS#1 v1.5 DigestInfo with the
 * signer's RSA key and compares its SHA-256 digest with one computed from the text.
 * ReadDetachedCms and CmsVerdict handle the detached CMS form. Both paths end in SignerVerdict,
 * which maps the chain check at a given time onto valid, invalid or cannot verify.
 */
#include "ca/SignatureRule.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

namespace kvnt {

namespace {

using PkeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// The DigestInfo inside a PKCS#1 v1.5 signature; nothing when `key` did not make it.
std::optional<std::string> RecoverDigestInfo(EVP_PKEY* key, const std::string& signature)
{
    // Only an RSA key can recover a PKCS#1 v1.5 signature; any other key type counts as not the
    // signer.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return std::nullopt;
    PkeyContextPtr context(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    // Recovered data never exceeds the key's size, so that sizes the buffer, and length is then
    // cut to what was actually recovered.
    std::string recovered(static_cast<std::size_t>(EVP_PKEY_get_size(key)), '\0');
    std::size_t length = recovered.size();
    const bool ok = context && EVP_PKEY_verify_recover_init(context.get()) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_verify_recover(context.get(), reinterpret_cast<unsigned char*>(recovered.data()),
                                            &length, reinterpret_cast<const unsigned char*>(signature.data()),
                                            signature.size()) == 1;
    // A failed recovery is the normal outcome for a key that did not sign, so its errors are
    // cleared instead of kept.
    ERR_clear_error();
    if (!ok)
        return std::nullopt;
    recovered.resize(length);
    return recovered;
}

// Whether the DigestInfo holds the SHA-256 digest of `text`; nothing when it is no DigestInfo.
std::optional<bool> DigestInfoMatches(const std::string& digestInfo, const std::string& text)
{
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(digestInfo.data());
    std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> info(
        d2i_X509_SIG(nullptr, &cursor, static_cast<long>(digestInfo.size())), X509_SIG_free);
    ERR_clear_error();
    if (!info)
        return std::nullopt;
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(info.get(), &algorithm, &digest);
    // A well-formed DigestInfo under another digest algorithm is a definite mismatch, not an
    // unknown signer.
    if (OBJ_obj2nid(algorithm->algorithm) != NID_sha256)
        return false;
    unsigned char computed[EVP_MAX_MD_SIZE];
    unsigned int computedLength = 0;
    if (EVP_Digest(text.data(), text.size(), computed, &computedLength, EVP_sha256(), nullptr) != 1)
        ThrowOpenSsl("EVP_Digest");
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(digest)),
                       static_cast<std::size_t>(ASN1_STRING_length(digest))) ==
           std::string(reinterpret_cast<const char*>(computed), computedLength);
}

SignatureVerdict SignerVerdict(X509* signer, const std::vector<X509Ptr>& trusted, const LocalDateTime& at)
{
    const int chainError = ChainError(signer, trusted, &at);
    if (chainError == X509_V_OK)
        return SignatureVerdict::Valid;
    // A missing issuer means the trusted set cannot judge the chain, which gives CannotVerify;
    // every other chain error gives Invalid.
    return IssuerMissing(chainError) ? SignatureVerdict::CannotVerify : SignatureVerdict::Invalid;
}

} // namespace

std::optional<SignatureVerdict> Pkcs1Verdict(X509* signer, const std::string& text, const std::string& signature,
                                             const std::vector<X509Ptr>& trusted, const LocalDateTime& at)
{
    EVP_PKEY* key = X509_get0_pubkey(signer);
    if (!key)
        return std::nullopt;
    const std::optional<std::string> digestInfo = RecoverDigestInfo(key, signature);
    if (!digestInfo)
        return std::nullopt;
    const std::optional<bool> matches = DigestInfoMatches(*digestInfo, text);
    if (!matches)
        return std::nullopt;
    // A wrong digest recovered by the right key is Invalid without any chain check; only a
    // matching digest goes on to SignerVerdict.
    if (!*matches)
        return SignatureVerdict::Invalid;
    return SignerVerdict(signer, trusted, at);
}

CmsPtr ReadDetachedCms(const std::string& der)
{
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
    ERR_clear_error();
    // Attached content, or zero or several signer infos, is refused, so callers can take signer
    // info 0 as the only one.
    if (!cms || CMS_is_detached(cms.get()) != 1 || sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1)
        return nullptr;
    return cms;
}

SignatureVerdict CmsVerdict(CMS_ContentInfo* cms, X509* signer, const std::string& text,
                            const std::vector<X509Ptr>& trusted, const LocalDateTime& at)
{
    CMS_SignerInfo* info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    // The given signer must match the signer info's issuer and serial; otherwise nothing is
    // checked and the result is CannotVerify.
    if (!info || CMS_SignerInfo_cert_cmp(info, signer) != 0)
        return SignatureVerdict::CannotVerify;
    // The chain is judged before the signature, so an untrusted or unjudgeable signer returns its
    // chain verdict without CMS_verify running.
    const SignatureVerdict chain = SignerVerdict(signer, trusted, at);
    if (chain != SignatureVerdict::Valid)
        return chain;
    X509_ALGOR* digest = nullptr;
    CMS_SignerInfo_get0_algs(info, nullptr, nullptr, &digest, nullptr);
    // Only SHA-256 is accepted as the signer's digest algorithm; anything else is Invalid.
    if (!digest || OBJ_obj2nid(digest->algorithm) != NID_sha256)
        return SignatureVerdict::Invalid;

    // The deleter frees only the stack, not signer, which it merely borrows from the caller.
    std::unique_ptr<STACK_OF(X509), decltype([](STACK_OF(X509)* s) { sk_X509_free(s); })> signers(
        sk_X509_new_null());
    std::unique_ptr<BIO, OpenSslFree> data(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!signers || !sk_X509_push(signers.get(), signer) || !data)
        ThrowOpenSsl("CMS_verify");
    // CMS_NOINTERN limits the search to the given signer, and CMS_NO_SIGNER_CERT_VERIFY skips
    // OpenSSL's own chain check, which SignerVerdict has already done.
    const bool valid = CMS_verify(cms, signers.get(), nullptr, data.get(), nullptr,
                                  CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY) == 1;
    ERR_clear_error();
    return valid ? SignatureVerdict::Valid : SignatureVerdict::Invalid;
}

} // namespace kvnt
