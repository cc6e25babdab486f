/*
 * Implements KeyCipher on OpenSSL's EVP interface. Start prepares an AES-256-GCM context with a
 * 12-byte nonce and feeds in the associated data; Seal and Open then run the payload through that
 * context. The associated text joins a fixed prefix, the uid and the random with "|", so a sealed
 * text opens only under the same uid and random. Seal draws a new nonce for each call and puts it
 * in front; Open splits nonce, ciphertext and tag back out by their fixed sizes.
 */
#include "taxkey/KeyCipher.h"

#include "foundation/HexText.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace kvnt {
namespace {

constexpr int NonceBytes = 12;
constexpr int TagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string RandomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    // Any result other than 1 throws, so a caller never receives a buffer that was left unfilled.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes");
    return bytes;
}

std::string Associated(const std::string& uid, const std::string& random)
{
    // For example, uid "12345678" and random "ab" give "kvnt-ukey|12345678|ab".
    return "kvnt-ukey|" + uid + "|" + random;
}

const unsigned char* U(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

CipherContext Start(bool encrypt, const std::string& secret, const std::string& nonce, const std::string& aad)
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int ignored = 0;
    // The first init selects the cipher so that the IV length can be set before the second init
    // loads the key and nonce. The update with a null output feeds only associated data, which
    // must come before any payload. Start does not check the secret's size; Seal and Open do that
    // first.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, U(secret), U(nonce), encrypt) != 1 ||
        EVP_CipherUpdate(ctx.get(), nullptr, &ignored, U(aad), static_cast<int>(aad.size())) != 1)
        throw std::runtime_error("AES-GCM cannot start");
    return ctx;
}

} // namespace

std::string KeyCipher::NewSecret()
{
    return RandomBytes(SecretBytes);
}

std::string KeyCipher::NewRandom()
{
    return ToHex(RandomBytes(16));
}

std::string KeyCipher::Seal(const std::string& secret, const std::string& uid, const std::string& random,
                            const std::string& plain)
{
    if (secret.size() != SecretBytes)
        throw std::runtime_error("the key secret must have 32 bytes");
    // A new random nonce for each seal, so sealing the same text twice gives different results.
    const std::string nonce = RandomBytes(NonceBytes);
    CipherContext ctx = Start(true, secret, nonce, Associated(uid, random));
    // GCM ciphertext is as long as the plain text, so the buffer holds it with the 16-byte tag
    // written directly after it.
    std::string out(plain.size() + TagBytes, '\0');
    int written = 0, last = 0;
    auto* at = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), at, &written, U(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), at + written, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagBytes, at + written + last) != 1)
        throw std::runtime_error("AES-GCM sealing failed");
    // For example, a 40-byte plain text gives 40 + 16 = 56 bytes; together with the nonce that is
    // 68 bytes, or 136 hex characters.
    out.resize(static_cast<std::size_t>(written + last) + TagBytes);
    return ToHex(nonce + out);
}

std::optional<std::string> KeyCipher::Open(const std::string& secret, const std::string& uid,
                                           const std::string& random, const std::string& sealed)
{
    const auto bytes = FromHex(sealed);
    // The shortest accepted input is 28 bytes (56 hex characters): nonce and tag with an empty
    // ciphertext.
    if (secret.size() != SecretBytes || !bytes || bytes->size() < NonceBytes + TagBytes)
        return std::nullopt;
    const std::string nonce = bytes->substr(0, NonceBytes);
    const std::string cipher = bytes->substr(NonceBytes, bytes->size() - NonceBytes - TagBytes);
    std::string tag = bytes->substr(bytes->size() - TagBytes);
    CipherContext ctx = Start(false, secret, nonce, Associated(uid, random));
    std::string plain(cipher.size(), '\0');
    int written = 0, last = 0;
    auto* at = reinterpret_cast<unsigned char*>(plain.data());
    if (EVP_CipherUpdate(ctx.get(), at, &written, U(cipher), static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagBytes, tag.data()) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), at + written, &last) != 1)
        return std::nullopt;
    plain.resize(static_cast<std::size_t>(written + last));
    return plain;
}

} // namespace kvnt
