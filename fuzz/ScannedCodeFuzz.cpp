// What a scanner sends is outside input: the verification-form and long-form readers, and the
// signature window's reading of a scan, must take any bytes.
#include "aftercare/ScannedCode.h"
#include "foundation/Helpers.h"
#include "printing/QrCode.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    kvnt::ReadScannedLongForm(input);
    kvnt::ScannedAmount(input);
    if (const auto text = kvnt::ScanText(input)) {
        if (kvnt::IsLongFormText(*text))
            kvnt::ReadScannedLongForm(*text);
        else if (const auto code = kvnt::ReadVerificationCode(*text))
            kvnt::ScannedAmount(code->JEXX);
        kvnt::SplitText(*text, '|');
    }
    return 0;
}
