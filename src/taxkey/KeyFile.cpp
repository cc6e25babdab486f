#include "taxkey/KeyFile.h"

#include "foundation/FaultPoint.h"
#include "taxkey/FileDescriptor.h"
#include "taxkey/KeyState.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace kvnt {

std::string WriteKeyFile(const KeyFileContents& key)
{
    const std::string header = KeyFileHeader(KeyFileVersion);
    std::string digest;
    const SealedGroup group = SealKeyGroup(KeyState::LinesOf(key), header, digest);
    return header + group.lines + group.seal;
}

KeyFileContents ReadKeyFile(const std::string& bytes)
{
    return ReadWholeKeyFile(bytes).key.Contents();
}

std::string LoadKeyFileBytes(const std::string& path)
{
    return FileDescriptor(path, O_RDONLY).ReadFrom(0);
}

void SaveKeyFile(const std::string& path, const KeyFileContents& key)
{
    SaveKeyFileBytes(path, WriteKeyFile(key));
}

void SaveKeyFileBytes(const std::string& path, const std::string& bytes)
{
    // A name of its own, made new and for the owner alone (mkstemp): nothing planted beside the
    // key is followed or written through, and a temporary left by a cut write is never reused.
    std::string temporary = path + ".tmp.XXXXXX";
    {
        const FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC), temporary);
        struct RemoveUnlessRenamed {
            const std::string& path;
            bool renamed = false;
            ~RemoveUnlessRenamed()
            {
                if (!renamed)
                    ::unlink(path.c_str());
            }
        } cleanup{temporary};
        file.WriteAt(0, bytes);
        file.Sync();
        FaultPoint("ukey-replace");
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), path);
        cleanup.renamed = true;
    }
    std::string folder = std::filesystem::path(path).parent_path().string();
    FileDescriptor(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY).Sync();
}

} // namespace kvnt
