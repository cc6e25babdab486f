#pragma once
#include <optional>
#include <string>

namespace kvnt {

// Detached Ed25519 signatures of what an update downloads (its manifests, UpdateManifest). A
// signature file holds the Base64 text of the 64 signature bytes; blanks and line ends around it
// are allowed. The bureau's public key is a PEM "PUBLIC KEY" file.
namespace package {

constexpr std::size_t SignatureSize = 64;
constexpr const char* SignatureSuffix = ".sig";

// The signature bytes, or none when the text is not exactly one Base64 signature.
std::optional<std::string> ReadSignatureFile(const std::string& text);
// The text of a signature file for the 64 bytes.
std::string SignatureFileText(const std::string& signature);

// Signs with an Ed25519 private key in PEM; throws std::runtime_error when the key is no such key.
std::string Sign(const std::string& message, const std::string& privateKeyPem);

// "" when the signature text verifies the message against the public key; otherwise why not.
std::string Verify(const std::string& message, const std::string& signatureText, const std::string& publicKeyPem);

// The whole file, or none when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

} // namespace package
} // namespace kvnt
