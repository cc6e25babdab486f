#include "foundation/Helpers.h"
#include "maintenance/PackageSignature.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (std::optional<std::string> signature = kvnt::package::ReadSignatureFile(text)) {
        // Only one exact signature is read, and writing it back gives the same text.
        if (signature->size() != kvnt::package::SignatureSize ||
            kvnt::Trim(kvnt::package::SignatureFileText(*signature)) != kvnt::Trim(text))
            __builtin_trap();
    }
    return 0;
}
