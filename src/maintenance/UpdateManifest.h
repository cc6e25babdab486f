#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kvnt::package {

// What the bureau signs for a program it offers: the name the program is fetched under, the
// version it brings, its size and its SHA-256, so that a signed program cannot be passed off as
// another one or offered again once it is old. The manifest is the text
//     name=NAME\nversion=V\nsize=BYTES\nsha256=HEX\n
// (lower-case hex), fetched and kept as the program's name + ".manifest", with its detached
// signature (PackageSignature) as the program's name + ".manifest.sig".
struct Manifest {
    std::string name;
    std::string version;
    std::uint64_t size = 0;
    std::string sha256;
};

constexpr const char* ManifestSuffix = ".manifest";
constexpr const char* ManifestSignatureSuffix = ".manifest.sig";
// Nothing longer is read as a manifest or its signature.
constexpr std::size_t MaxManifestBytes = 1024;
// Nothing larger is taken as a program.
constexpr std::uint64_t MaxProgramBytes = std::uint64_t{512} << 20;

// The manifest of these bytes.
Manifest Describe(const std::string& name, const std::string& version, const std::string& bytes);
std::string ManifestText(const Manifest& manifest);
// None unless the text is exactly the four lines, in their order, of sound values.
std::optional<Manifest> ParseManifest(const std::string& text);

// The manifest, when the signature verifies it against the public key, it names the program
// `name` and describes at most MaxProgramBytes; otherwise none and *why says why not.
std::optional<Manifest> VerifiedManifest(const std::string& text, const std::string& signatureText,
                                         const std::string& name, const std::string& publicKeyPem, std::string* why);
// "" when the bytes are the ones the manifest describes; otherwise why not.
std::string CheckBytes(const Manifest& manifest, const std::string& bytes);

// True when the version text `offered` is above `ours`, both numbers separated by points, compared
// number by number ("3.6.10" above "3.6.9"; "3.6" and "3.6.0" are the same).
bool IsNewerVersion(const std::string& offered, const std::string& ours);
// A version text: numbers separated by single points.
bool IsVersionText(const std::string& text);

} // namespace kvnt::package
