// Any bytes as a signature: written as Base64 lines they read back the same, and any text, however
// broken, decodes to at most three bytes per four characters of the alphabet.
#include "ca/CaFunctions.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool InAlphabet(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::string lines = kvnt::Base64Lines(bytes);
    if (kvnt::Base64DecodeLenient(lines) != bytes)
        __builtin_trap();
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = std::min(lines.find("\r\n", start), lines.size());
        if (end - start > 76 || !std::all_of(lines.begin() + start, lines.begin() + end,
                                             [](char c) { return InAlphabet(c) || c == '='; }))
            __builtin_trap();
        start = end + 2;
    }

    const std::size_t letters = std::count_if(bytes.begin(), bytes.end(), InAlphabet);
    if (kvnt::Base64DecodeLenient(bytes).size() > letters * 3 / 4)
        __builtin_trap();
    return 0;
}
