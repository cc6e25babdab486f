// Any bytes as the query of a request to the bureau: the decoder accepts it or names the reason,
// and what the handlers then read is UTF-8 text.
#include "BureauRequest.h"

#include "foundation/TextCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string query(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto request = kvnt::bureau::BureauRequest::Decode(query, "body", error);
    if (!request) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    if (request->Body() != "body")
        __builtin_trap();
    // An absent parameter reads as "".
    for (const char* name : {"command", "usertype", "userid", "password", "strFYH", "caissuer", "FPZL_DM"}) {
        const std::string value = request->Value(name);
        if (!kvnt::IsValidUtf8(value) || (!request->Has(name) && !value.empty()))
            __builtin_trap();
    }
    return 0;
}
