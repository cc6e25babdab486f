/*
 * Removes and probes the files an update leaves behind, with every name built from the Programs
 * table plus a suffix. The suffixes are ".old" for a kept program, ".new" for a program waiting
 * for the swap, with its manifest and signature, and the staged names in ProgramDir. Every
 * filesystem error is ignored, so a file that is already gone is not a failure.
 */
#include "maintenance/UpdateFiles.h"

#include "maintenance/UpdateManifest.h"

#include <unistd.h>

#include <filesystem>

namespace kvnt::update {

namespace {

// Both the finished file and any half-written ".part" copy of it go, so an interrupted write
// leaves nothing behind either.
void RemoveWritten(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::filesystem::remove(path + PartSuffix, ignored);
}

} // namespace

std::array<std::string, 3> PackageFiles(const std::string& program)
{
    return {program, program + package::ManifestSuffix, program + package::ManifestSignatureSuffix};
}

void TidyProgramFolder(const std::string& programFolder)
{
    for (const UpdatedProgram& program : Programs) {
        RemoveWritten(programFolder + program.installed + OldSuffix);
        for (const std::string& file : PackageFiles(programFolder + program.installed + NewSuffix))
            RemoveWritten(file);
    }
}

bool AnyKeptProgram(const std::string& programFolder)
{
    std::error_code ignored;
    for (const UpdatedProgram& program : Programs) {
        if (std::filesystem::exists(programFolder + program.installed + OldSuffix, ignored))
            return true;
    }
    return false;
}

void RemoveStaged(const std::string& programDir)
{
    std::error_code ignored;
    for (const UpdatedProgram& program : Programs) {
        for (const std::string& file : PackageFiles(programDir + program.staged))
            std::filesystem::remove(file, ignored);
    }
}

bool SelfUpdatable(const std::string& programFolder)
{
    // A folder the running user cannot write is taken to mean a package-managed installation.
    return ::access(programFolder.c_str(), W_OK) == 0;
}

} // namespace kvnt::update
