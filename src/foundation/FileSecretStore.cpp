#include "foundation/FileSecretStore.h"

#include "foundation/Helpers.h"
#include "foundation/IniFile.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace kvnt {

FileSecretStore::FileSecretStore(std::string path) : path_(std::move(path)) {}

std::string FileSecretStore::Read(const std::string& key)
{
    return HexToBytes(IniRead(path_, Section, key).value_or(""));
}

bool FileSecretStore::Write(const std::string& key, const std::string& value)
{
    std::error_code ignored;
    if (value.empty() && !std::filesystem::exists(path_, ignored))
        return true;
    return IniWrite(path_, Section, key, BytesToHex(value), IniAccess::OwnerOnly);
}

std::string FileSecretStore::Place() const
{
    return "仅本用户可读的文件“" + path_ + "”";
}

} // namespace kvnt
