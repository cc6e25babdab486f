#include "maintenance/UpdateFiles.h"

#include "maintenance/PackageSignature.h"

#include <unistd.h>

#include <filesystem>

namespace kvnt::update {

void TidyProgramFolder(const std::string& programFolder)
{
    std::error_code ignored;
    for (const UpdatedProgram& program : Programs) {
        for (const char* suffix : {OldSuffix, NewSuffix}) {
            const std::string path = programFolder + program.installed + suffix;
            std::filesystem::remove(path, ignored);
            std::filesystem::remove(path + PartSuffix, ignored);
        }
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
        std::filesystem::remove(programDir + program.staged, ignored);
        std::filesystem::remove(programDir + program.staged + package::SignatureSuffix, ignored);
    }
}

bool SelfUpdatable(const std::string& programFolder)
{
    return ::access(programFolder.c_str(), W_OK) == 0;
}

} // namespace kvnt::update
