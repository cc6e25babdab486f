/*
 * Signs and verifies detached Ed25519 signatures with OpenSSL, and converts the 64 signature bytes
 * to and from the strict Base64 text of a signature file. Keys are parsed from PEM and refused
 * unless they are Ed25519. Verify checks the key, then the signature text, then the signature
 * itself, and returns the reason for the first check that fails. ReadWholeFile supplies the exact
 * bytes that are signed.
 */
#include "maintenance/PackageSignature.h"

#include "foundation/Helpers.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace kvnt::package {
namespace {

// 64 bytes are 21 full groups of three and one byte more: 88 characters, the last two "=".
constexpr std::size_t SignatureTextSize = 88;
// Only these 64 standard characters are accepted, so the URL-safe '-' and '_' or a line break
// inside the text make it unreadable.
constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Reads one PEM key (public or private) and accepts it only as an Ed25519 key.
Key ReadKey(const std::string& pem, bool isPrivate)
{
    // A read-only view of pem, which outlives it. A key of another type, such as RSA, still parses
    // but is reset to null below.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    if (!bio)
        return nullptr;
    Key key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                      : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

const unsigned char* Bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

std::optional<std::string> ReadSignatureFile(const std::string& text)
{
    const std::string body = Trim(text);
    if (body.size() != SignatureTextSize || !body.ends_with("=="))
        return std::nullopt;
    // The two padding characters are left out of this check.
    for (std::size_t i = 0; i + 2 < body.size(); ++i) {
        if (Alphabet.find(body[i]) == std::string_view::npos)
            return std::nullopt;
    }
    // The last character before "==" carries 2 bits of the last byte: the 4 below them are 0.
    if (Alphabet.find(body[SignatureTextSize - 3]) % 16 != 0)
        return std::nullopt;
    // 88 characters decode to 88 / 4 * 3 = 66 bytes, because EVP_DecodeBlock counts the two
    // padding zeros. Only the first 64 are returned.
    unsigned char decoded[SignatureTextSize / 4 * 3];
    if (EVP_DecodeBlock(decoded, Bytes(body), static_cast<int>(body.size())) != sizeof decoded)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(decoded), SignatureSize);
}

std::string SignatureFileText(const std::string& signature)
{
    std::string text(SignatureTextSize, '\0');
    // For 64 bytes EVP_EncodeBlock writes and reports 88 characters. The line end appended below
    // is trimmed away again by ReadSignatureFile.
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), Bytes(signature),
                                        static_cast<int>(signature.size()));
    text.resize(static_cast<std::size_t>(written));
    return text + "\n";
}

std::string Sign(const std::string& message, const std::string& privateKeyPem)
{
    const Key key = ReadKey(privateKeyPem, true);
    if (!key)
        throw std::runtime_error("the signing key is no Ed25519 private key in PEM");
    Context context(EVP_MD_CTX_new());
    std::string signature(SignatureSize, '\0');
    std::size_t size = signature.size();
    // Ed25519 takes no separate digest, hence the null digest and the one-shot EVP_DigestSign. The
    // size check makes sure exactly 64 bytes came back.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, Bytes(message),
                       message.size()) != 1 ||
        size != SignatureSize)
        throw std::runtime_error("signing failed");
    return signature;
}

std::string Verify(const std::string& message, const std::string& signatureText, const std::string& publicKeyPem)
{
    const Key key = ReadKey(publicKeyPem, false);
    if (!key)
        return "升级公钥无效";
    const std::optional<std::string> signature = ReadSignatureFile(signatureText);
    if (!signature)
        return "签名文件无效";
    Context context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(context.get(), Bytes(*signature), signature->size(), Bytes(message), message.size()) != 1)
        return "签名不符";
    return {};
}

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    // Binary mode leaves line ends untranslated, so the bytes are the ones that were signed.
    // Reaching the end of the file is normal; only bad() counts as a read failure.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

} // namespace kvnt::package
