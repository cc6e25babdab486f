#pragma once
#include <optional>
#include <string>

namespace kvnt {

// The bureau's encryption of approval and stock for one tax key: AES-256-GCM under the key's
// secret (32 bytes, shared by the key and the bureau), with the key's identifier and the random
// the key last gave out bound in as associated data. The sealed text is lower-case hexadecimal
// of nonce (12 bytes), ciphertext and tag (16 bytes).
class KeyCipher {
public:
    static constexpr std::size_t SecretBytes = 32;

    static std::string NewSecret();  // 32 random bytes
    static std::string NewRandom();  // 16 random bytes as hexadecimal text
    // Throws std::runtime_error for a secret of the wrong size.
    static std::string Seal(const std::string& secret, const std::string& uid, const std::string& random,
                            const std::string& plain);
    // Nothing when the text is not a sealed text or does not authenticate under these values.
    static std::optional<std::string> Open(const std::string& secret, const std::string& uid,
                                           const std::string& random, const std::string& sealed);
};

} // namespace kvnt
