/*
 * Parses arbitrary bytes as an update reply. When parsing succeeds, it traps if a non-empty
 * program prefix, upgrader prefix or bulletin mark starts or ends with a line feed. It then calls
 * both offer checks only to see that they do not crash.
 */
#include "maintenance/UpdateReply.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    if (std::optional<kvnt::UpdateReply> parsed = kvnt::ParseUpdateReply(reply)) {
        // Trimmed fields never carry a line end into a download address.
        for (const std::string& field : {parsed->programPrefix, parsed->upgraderPrefix, parsed->bulletinMark})
            if (!field.empty() && (field.front() == '\n' || field.back() == '\n'))
                __builtin_trap();
        (void)parsed->ProgramOffered();
        (void)parsed->UpgraderOffered();
    }
    return 0;
}
