/*
 * Makes and checks password hashes written as scheme$iterations$salthex$hashhex. Make draws a
 * fresh random 16-byte salt, derives 32 bytes with PBKDF2-HMAC-SHA256 at 20000 iterations, and
 * hex-encodes salt and hash. Matches splits a stored text at '$' and rejects any field that is out
 * of form. It then derives again with the stored salt and iteration count and compares the result
 * in constant time. Derive serves both, so the derivation can never differ between making and
 * checking.
 */
#include "foundation/PasswordHash.h"

#include "foundation/HexText.h"

#include "foundation/Helpers.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace kvnt {
namespace {

constexpr const char* Scheme = "pbkdf2-sha256";
constexpr int Iterations = 20000;
// Make only ever writes Iterations, so a larger stored count can only come from a damaged or
// foreign text.
constexpr int MaxIterations = 1000000;
constexpr std::size_t SaltBytes = 16;
constexpr std::size_t HashBytes = 32;

std::string Derive(const std::string& password, const std::string& salt, int iterations)
{
    std::string out(HashBytes, '\0');
    // The output length is out.size(), 32 bytes; a failure throws rather than returning the
    // zero-filled buffer.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

// Empty fields are kept: "a$$b" gives "a", "", "b" and a text without '$' gives one part, so the
// count check in Matches catches extra or missing separators.
std::vector<std::string> SplitDollar(const std::string& text)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '$')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

} // namespace

std::string PasswordHash::Make(const std::string& password)
{
    std::string salt(SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("no random bytes for a salt");
    return std::string(Scheme) + "$" + std::to_string(Iterations) + "$" + BytesToHex(salt) + "$" +
           BytesToHex(Derive(password, salt, Iterations));
}

bool PasswordHash::Matches(const std::string& password, const std::string& stored)
{
    const auto parts = SplitDollar(stored);
    if (parts.size() != 4 || parts[0] != Scheme)
        return false;
    int iterations = 0;
    auto [ptr, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    const auto salt = FromHex(parts[2]);
    const auto hash = FromHex(parts[3]);
    // The ptr test rejects trailing characters such as "20000x", which from_chars alone would read
    // as 20000.
    if (ec != std::errc() || ptr != parts[1].data() + parts[1].size() || iterations < 1 ||
        iterations > MaxIterations || !salt || !hash || hash->size() != HashBytes)
        return false;
    const std::string candidate = Derive(password, *salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how
    // much of the hash matched.
    return CRYPTO_memcmp(candidate.data(), hash->data(), HashBytes) == 0;
}

} // namespace kvnt
