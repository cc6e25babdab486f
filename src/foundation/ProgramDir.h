#pragma once
#include <string>

namespace kvnt {

// KVNT_HOME when set; else the executable's folder when writable; else ~/.local/share/kvnt/.
// Always ends in "/", and the folder exists afterwards.
std::string ResolveProgramDir(const std::string& executablePath);

// The version compiled in from the build.
std::string VersionText();

} // namespace kvnt
