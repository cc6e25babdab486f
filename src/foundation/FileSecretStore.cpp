#include "foundation/FileSecretStore.h"

#include "foundation/Helpers.h"
#include "foundation/IniFile.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace kvnt {

namespace {

std::string BytesToHex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

} // namespace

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
