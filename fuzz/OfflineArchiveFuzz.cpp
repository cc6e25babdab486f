#include "OfflineArchive.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The bureau's reader of an upload archive: whatever arrives is read or refused, never more than
// its limits.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kvnt::bureau;
    std::size_t records = 0;
    ReadOfflineArchive(std::string(reinterpret_cast<const char*>(data), size), [&](const OfflineRecord& record) {
        if (++records > MaxOfflineRecords || record.lines.size() > MaxOfflineLines)
            __builtin_trap();
        return std::string();
    });
    return 0;
}
