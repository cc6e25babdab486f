#include "foundation/HexText.h"
#include "taxkey/KeyFile.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The bytes as they are, and with the digest line a key file ends with, so that the fuzzer
// also reaches the lines behind the digest check.
std::string WithDigest(std::string body)
{
    if (!body.empty() && body.back() != '\n')
        body += '\n';
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(body.data(), body.size(), digest, &size, EVP_sha256(), nullptr);
    return body + "sha256\t" + kvnt::ToHex(std::string(reinterpret_cast<char*>(digest), size)) + "\n";
}

// A file either reads or throws KeyFileError; what it read writes a file that reads as the same.
void Check(const std::string& bytes)
{
    try {
        const std::string written = kvnt::WriteKeyFile(kvnt::ReadKeyFile(bytes));
        if (kvnt::WriteKeyFile(kvnt::ReadKeyFile(written)) != written)
            __builtin_trap();
    } catch (const kvnt::KeyFileError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Check(bytes);
    Check(WithDigest(bytes));
    return 0;
}
