// Any bytes as the query of a request to the bureau: the decoder accepts it or names the reason,
// and what it accepts is what each parameter says on its own, as UTF-8 text.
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
    for (std::size_t start = 0; start <= query.size();) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        std::string alone;
        const auto one = kvnt::bureau::BureauRequest::Decode(pair, "", alone);
        // A parameter of an accepted query is accepted alone, and the whole query holds it so.
        if (!one)
            __builtin_trap();
        const std::string name = pair.substr(0, pair.find('='));
        const std::string decodedName = kvnt::GbkToUtf8(*kvnt::bureau::PercentDecode(name));
        if (!request->Has(decodedName) || request->Value(decodedName) != one->Value(decodedName) ||
            !kvnt::IsValidUtf8(request->Value(decodedName)))
            __builtin_trap();
    }
    return 0;
}
