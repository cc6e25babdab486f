// Any bytes as the query of a request to the bureau: the decoder accepts it or names the reason,
// and what the handlers then read is UTF-8 text without a NUL.
#include "BureauRequest.h"

#include "foundation/TextCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string query(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto request = kvnt::bureau::BureauRequest::Decode(query, error);
    if (!request) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    // An absent parameter reads as "".
    for (const char* name : {"command", "usertype", "userid", "password", "strFYH", "caissuer", "FPZL_DM"}) {
        const std::string value = request->Value(name);
        if (!kvnt::IsValidUtf8(value) || value.find('\0') != std::string::npos || (!request->Has(name) && !value.empty()))
            __builtin_trap();
    }
    return 0;
}
