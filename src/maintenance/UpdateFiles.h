#pragma once
#include <array>
#include <string>

namespace kvnt::update {

// A program an update can replace: its name in the program folder, the name it is fetched
// under (download prefix + name, and + ".manifest" and ".manifest.sig" for what the bureau signed
// of it), and the name its verified download waits under in ProgramDir until Escalate takes it in. The upgrade program waits
// under a name of its own: ProgramDir is usually the program folder, and the installed
// KVNTdbm stays until the swap, so that it can be brought back.
struct UpdatedProgram {
    const char* installed;
    const char* download;
    const char* staged;
};

inline constexpr std::array<UpdatedProgram, 2> Programs{{
    {"Vemra", "newKVNT", "newKVNT"},
    {"KVNTdbm", "KVNTdbm", "newKVNTdbm"},
}};
inline constexpr const UpdatedProgram& MainProgram = Programs[0];
inline constexpr const UpdatedProgram& UpgradeProgram = Programs[1];

inline constexpr const char* EscalateName = "Escalate";
// The bureau's public key for updates, beside the programs.
inline constexpr const char* KeyFileName = "update-key.pem";
// A replaced program is kept under this suffix until the new Vemra has started once. An empty one
// marks a program that was not there before: going back removes it.
inline constexpr const char* OldSuffix = ".old";
// A program taken into the program folder, waiting for the swap.
inline constexpr const char* NewSuffix = ".new";
// Added to a file while it is being written; renamed away once complete.
inline constexpr const char* PartSuffix = ".part";

// Vemra has started: the programs kept for a return to the old version go, and so do the
// programs of an update that was cut short before the swap (the next check offers it again).
void TidyProgramFolder(const std::string& programFolder);
// Whether any program is still kept for a return.
bool AnyKeptProgram(const std::string& programFolder);
// A program waiting to be taken in or swapped in travels with its manifest and the manifest's
// signature: the three files.
std::array<std::string, 3> PackageFiles(const std::string& program);
// Removes the verified downloads waiting in ProgramDir, with their manifests.
void RemoveStaged(const std::string& programDir);

// A system package installs the programs into a folder the user cannot write: such an
// installation is updated by the package manager, never by itself.
bool SelfUpdatable(const std::string& programFolder);

} // namespace kvnt::update
