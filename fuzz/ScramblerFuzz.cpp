// Scanned anti-counterfeit codes are outside input: the readers must take any bytes.
#include "taxkey/CodeScrambler.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    kvnt::splitAntiCounterfeitCode(input);
    kvnt::decodeText(input);
    kvnt::decodeDigits(input);
    return 0;
}
