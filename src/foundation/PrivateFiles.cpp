/*
 * Creates owner-only folders and files, setting the mode again after creation so the umask cannot
 * change it. Both functions throw std::system_error built from errno and the failing path.
 */
#include "foundation/PrivateFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kvnt {
namespace {

constexpr mode_t OwnerFolder = 0700;
constexpr mode_t OwnerFile = 0600;

[[noreturn]] void Fail(const std::string& path)
{
    throw std::system_error(errno, std::generic_category(), path);
}

} // namespace

void MakePrivateFolders(const std::string& folder)
{
    std::filesystem::path made;
    // Walks the normalized path one part at a time: "/a/b/../c" gives "/", "a", "c", and `made`
    // grows by each part.
    for (const std::filesystem::path& part : std::filesystem::path(folder).lexically_normal()) {
        made /= part;
        struct stat st {};
        // The empty last part of a path ending in "/" is skipped, and so is any folder that
        // exists, which keeps its mode.
        if (part.empty() || (::stat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            continue;
        if (::mkdir(made.c_str(), OwnerFolder) != 0) {
            // Another process may have made it since stat; it is then taken as it is, without
            // chmod.
            if (errno == EEXIST)
                continue;
            Fail(made.string());
        }
        // mkdir honours the umask, which may take more than group and others away.
        if (::chmod(made.c_str(), OwnerFolder) != 0)
            Fail(made.string());
    }
}

void MakePrivateFile(const std::string& path, bool replace)
{
    // Without replace, O_EXCL makes open fail when anything already exists at path. With replace,
    // an existing file is emptied and also gets mode 0600 from fchmod.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    const int fd = ::open(path.c_str(), flags, OwnerFile);
    if (fd < 0)
        Fail(path);
    if (::fchmod(fd, OwnerFile) != 0) {
        // close may overwrite errno, so the error of fchmod is saved for Fail.
        const int error = errno;
        ::close(fd);
        errno = error;
        Fail(path);
    }
    ::close(fd);
}

} // namespace kvnt
