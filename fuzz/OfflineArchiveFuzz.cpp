#include "OfflineArchive.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

// The bureau's reader of an upload archive: whatever arrives is read or refused, never more than
// its limits.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kvnt::bureau;
    const auto read = ReadOfflineArchive(std::string(reinterpret_cast<const char*>(data), size));
    if (const auto* document = std::get_if<OfflineDocument>(&read)) {
        if (document->records.size() > MaxOfflineRecords)
            __builtin_trap();
        for (const OfflineRecord& record : document->records)
            if (record.lines.size() > MaxOfflineLines)
                __builtin_trap();
    } else if (std::get<std::string>(read).empty()) {
        __builtin_trap();  // a refusal always says why
    }
    return 0;
}
