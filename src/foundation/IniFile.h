#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvnt {

// Who may read a written file: a new file is always readable by its owner only (it may hold
// paths, names and, in older versions, passwords); OwnerOnly also narrows an existing one.
enum class IniAccess { KeepOrOwnerOnly, OwnerOnly };

// The INI files of the program folder: GBK on disk, UTF-8 in memory. Reading also
// accepts a UTF-8 file. Every call opens and closes the file.
std::optional<std::string> IniRead(const std::string& path, const std::string& section,
                                   const std::string& key);
bool IniWrite(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value, IniAccess access = IniAccess::KeepOrOwnerOnly);
// Several keys of one section in one replacement of the file: all of them are written or none.
using IniEntries = std::vector<std::pair<std::string, std::string>>;
bool IniWrite(const std::string& path, const std::string& section, const IniEntries& entries,
              IniAccess access = IniAccess::KeepOrOwnerOnly);

} // namespace kvnt
