#include "taxkey/KeyPath.h"

#include "foundation/AppConfig.h"
#include "foundation/Helpers.h"
#include "taxkey/KeyFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kvnt {

std::string KeyFilePath(const std::string& programDir, const AppConfig& config)
{
    const std::string configured = Trim(config.Read(KeyPathKey));
    return configured.empty() ? programDir + "taxkey/ukey.key" : configured;
}

void MoveKeyFile(const std::string& from, const std::string& to)
{
    if (std::filesystem::exists(to))
        throw std::system_error(std::make_error_code(std::errc::file_exists), to);
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return;
    if (errno != EXDEV)
        throw std::system_error(errno, std::generic_category(), from);
    // Another file system (a USB stick): the whole key is written there before it leaves here.
    SaveKeyFileBytes(to, LoadKeyFileBytes(from));
    std::filesystem::remove(from);
}

} // namespace kvnt
