#pragma once
#include <optional>
#include <string>

namespace kvnt {

// Detached Ed25519 signatures of the programs an update downloads. The signature file (the
// download's name + ".sig") holds the Base64 text of the 64 signature bytes; blanks and line ends
// around it are allowed. The bureau's public key is a PEM "PUBLIC KEY" file.
namespace package {

constexpr std::size_t SignatureSize = 64;
constexpr const char* SignatureSuffix = ".sig";

// The signature bytes, or none when the text is not exactly one Base64 signature.
std::optional<std::string> ReadSignatureFile(const std::string& text);
// The text of a signature file for the 64 bytes.
std::string SignatureFileText(const std::string& signature);

// Signs with an Ed25519 private key in PEM; throws std::runtime_error when the key is no such key.
std::string Sign(const std::string& message, const std::string& privateKeyPem);

// "" when the signature text verifies the file's bytes against the public key; otherwise why not.
std::string Check(const std::string& filePath, const std::string& signatureText, const std::string& publicKeyPem);
// The same with the signature and the key read from files.
std::string CheckFiles(const std::string& filePath, const std::string& signaturePath, const std::string& keyPath);

// The whole file, or none when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

} // namespace package
} // namespace kvnt
