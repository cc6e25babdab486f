#pragma once
#include <optional>
#include <string>

namespace kvnt {

// The INI files of the program folder: GBK on disk, UTF-8 in memory. Reading also
// accepts a UTF-8 file. Every call opens and closes the file.
std::optional<std::string> IniRead(const std::string& path, const std::string& section,
                                   const std::string& key);
bool IniWrite(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value);

} // namespace kvnt
