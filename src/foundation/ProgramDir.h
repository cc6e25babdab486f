#pragma once
#include <string>

namespace kvnt {

// KVNT_HOME when set; else the executable's folder when writable; else ~/.local/share/kvnt/.
// Always ends in "/", and the folder exists afterwards.
std::string ResolveProgramDir(const std::string& executablePath);

// The folder of the running executable, ending in "/" (where the programs and their update key are).
std::string ExecutableFolder();

// The version compiled in from the build (defined with the release, src/release).
std::string VersionText();

} // namespace kvnt
