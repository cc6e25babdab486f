// Any bytes as an INI file of the program folder: reading never fails hard, and a write that
// succeeds changes the one key written: it reads back as written, and every other key reads as
// it did before.
#include "foundation/IniFile.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

// A folder of this process for the file, removed when the process ends normally.
struct Folder {
    Folder() { std::filesystem::create_directories(dir); }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kvnt-ini-fuzz-" + std::to_string(getpid()));
};

const std::string& FilePath()
{
    static const Folder folder;
    static const std::string path = (folder.dir / "BaseSetInfo.ini").string();
    return path;
}

struct Probe {
    const char* section;
    const char* key;
};

// The key written, a neighbour in its section, and a key of the section the real files use.
constexpr Probe Written{"网络设置", "代理地址"};
constexpr Probe Others[] = {{"网络设置", "代理端口"}, {"网络设置", "k"}, {"异常信息", "代理地址"}, {"s", "a"}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = FilePath();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

    std::optional<std::string> before[std::size(Others)];
    for (std::size_t i = 0; i < std::size(Others); ++i)
        before[i] = kvnt::IniRead(path, Others[i].section, Others[i].key);

    const std::string value = "http://代理.example:8080/?a=b";
    if (!kvnt::IniWrite(path, Written.section, Written.key, value))
        return 0;
    if (kvnt::IniRead(path, Written.section, Written.key) != value)
        __builtin_trap();
    for (std::size_t i = 0; i < std::size(Others); ++i)
        if (kvnt::IniRead(path, Others[i].section, Others[i].key) != before[i])
            __builtin_trap();
    return 0;
}
