#pragma once
#include "foundation/IniFile.h"

#include <string>

namespace kvnt {

// BaseSetInfo.ini: one section, GBK on disk (UTF-8 accepted when reading), re-read on
// every call so that both programs see each other's writes.
class AppConfig {
public:
    static constexpr const char* FileName = "BaseSetInfo.ini";
    static constexpr const char* Section = "网络发票基本配置信息";

    explicit AppConfig(std::string programDir);
    // "" when the key is missing or the file cannot be read.
    std::string Read(const std::string& key) const;
    // "1" when written, "" when writing failed.
    std::string Write(const std::string& key, const std::string& value) const;
    // Several keys at once, all or none.
    std::string Write(const IniEntries& entries) const;
    std::string FilePath() const;
    const std::string& Dir() const { return programDir_; }  // the program folder, ending in "/"

private:
    std::string programDir_;
};

// The n-th number (from 1) of a dash list such as "3-15-1-1-0-0-0-45-0-0-"; -1 when absent.
long DashNumber(int n, const std::string& text);

} // namespace kvnt
