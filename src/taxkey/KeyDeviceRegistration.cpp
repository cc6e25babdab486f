/*
 * Creates programDir + "taxkey/" with its parents. An existing folder counts as success; a failure
 * or a non-directory there returns that path.
 */
#include "taxkey/KeyDeviceRegistration.h"

#include <filesystem>
#include <system_error>

namespace kvnt {

std::string RegisterKeyDevice(const std::string& programDir)
{
    const std::string folder = programDir + "taxkey/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec))
        return folder;
    return {};
}

} // namespace kvnt
