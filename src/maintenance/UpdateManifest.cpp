/*
 * Hashes program bytes into a Manifest, writes a manifest as text and reads it back strictly, and
 * checks a signed manifest before any of its fields are used. CheckBytes then compares downloaded
 * bytes against the verified manifest by size and SHA-256. Version texts are compared as lists of
 * numbers, with trailing zeros dropped.
 */
#include "maintenance/UpdateManifest.h"

#include "foundation/Helpers.h"
#include "maintenance/PackageSignature.h"

#include <openssl/sha.h>

#include <charconv>
#include <vector>

namespace kvnt::package {
namespace {

// The required line order: ParseManifest matches line i against Keys[i], so the values array
// follows this order (index 2 is size).
constexpr const char* Keys[] = {"name", "version", "size", "sha256"};

// Non-empty and ASCII letters only, so a name with a digit, point or slash is refused.
bool IsName(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

bool IsDigest(const std::string& text)
{
    if (text.size() != 2 * SHA256_DIGEST_LENGTH)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The end check rejects trailing text: "12x" stops at 'x' and gives none. A sign, an empty text
// and a value above uint64 (out of range) also give none.
std::optional<std::uint64_t> WholeNumber(const std::string& text)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "3.6.0" gives {3,6,0}, trimmed to {3,6}. A part that is not a whole number counts as 0.
std::vector<std::uint64_t> VersionNumbers(const std::string& text)
{
    std::vector<std::uint64_t> numbers;
    for (const std::string& part : SplitText(text, '.'))
        numbers.push_back(WholeNumber(part).value_or(0));
    while (!numbers.empty() && numbers.back() == 0)
        numbers.pop_back();
    return numbers;
}

} // namespace

Manifest Describe(const std::string& name, const std::string& version, const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return {name, version, bytes.size(), BytesToHex(std::string(reinterpret_cast<const char*>(digest), sizeof digest))};
}

std::string ManifestText(const Manifest& m)
{
    return "name=" + m.name + "\nversion=" + m.version + "\nsize=" + std::to_string(m.size) + "\nsha256=" + m.sha256 +
           "\n";
}

std::optional<Manifest> ParseManifest(const std::string& text)
{
    // The final line end is required and stripped before splitting, so a text without it, or with
    // an extra empty line, fails the line count.
    if (!text.ends_with('\n'))
        return std::nullopt;
    const std::vector<std::string> lines = SplitText(text.substr(0, text.size() - 1), '\n');
    if (lines.size() != std::size(Keys))
        return std::nullopt;
    std::string values[std::size(Keys)];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string key = std::string(Keys[i]) + "=";
        if (!lines[i].starts_with(key))
            return std::nullopt;
        values[i] = lines[i].substr(key.size());
    }
    const std::optional<std::uint64_t> size = WholeNumber(values[2]);
    if (!IsName(values[0]) || !IsVersionText(values[1]) || !size || !IsDigest(values[3]))
        return std::nullopt;
    return Manifest{values[0], values[1], *size, values[3]};
}

std::optional<Manifest> VerifiedManifest(const std::string& text, const std::string& signatureText,
                                         const std::string& name, const std::string& publicKeyPem, std::string* why)
{
    const auto refuse = [why](const std::string& reason) {
        *why = reason;
        return std::nullopt;
    };
    // The signature is checked on the raw text before parsing, so nothing is read from an unsigned
    // manifest.
    const std::string refusal = Verify(text, signatureText, publicKeyPem);
    if (!refusal.empty())
        return refuse("清单" + refusal);
    std::optional<Manifest> manifest = ParseManifest(text);
    if (!manifest)
        return refuse("清单无效");
    // A correctly signed manifest for one program name cannot be used for another.
    if (manifest->name != name)
        return refuse("清单所列的是" + manifest->name + "，不是" + name);
    if (manifest->size > MaxProgramBytes)
        return refuse("清单所列的程序过大");
    return manifest;
}

std::string CheckBytes(const Manifest& manifest, const std::string& bytes)
{
    if (bytes.size() != manifest.size)
        return "大小与清单不符";
    if (Describe(manifest.name, manifest.version, bytes).sha256 != manifest.sha256)
        return "内容与清单不符";
    return {};
}

bool IsNewerVersion(const std::string& offered, const std::string& ours)
{
    // Vector comparison is element by element: {3,6,10} > {3,6,9}, {3,7} > {3,6,9}, and a shorter
    // prefix is smaller, so {3,6,1} > {3,6}.
    return VersionNumbers(offered) > VersionNumbers(ours);
}

bool IsVersionText(const std::string& text)
{
    // digitBefore records whether the previous character was a digit. "3..6" fails at the second
    // point, ".3" at the first, and "3." and the empty text end false.
    bool digitBefore = false;
    for (char c : text) {
        if (c == '.' && !digitBefore)
            return false;
        if (c != '.' && (c < '0' || c > '9'))
            return false;
        digitBefore = c != '.';
    }
    return digitBefore;
}

} // namespace kvnt::package
