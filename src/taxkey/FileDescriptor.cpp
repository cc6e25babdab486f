/*
 * Wraps one POSIX descriptor that is closed in the destructor. Every failed call goes through
 * Fail, which throws std::system_error carrying errno and the path. Reads and writes use pread and
 * pwrite at explicit offsets, so the shared file position is never moved. The read and write loops
 * and Lock retry on EINTR.
 */
#include "taxkey/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace kvnt {

// O_CLOEXEC keeps the descriptor out of child programs; the 0600 mode only takes effect when flags
// include O_CREAT.
FileDescriptor::FileDescriptor(const std::string& path, int flags)
    : FileDescriptor(::open(path.c_str(), flags | O_CLOEXEC, 0600), path)
{
}

FileDescriptor::FileDescriptor(int fd, std::string path) : fd_(fd), path_(std::move(path))
{
    if (fd_ < 0)
        Fail();
}

FileDescriptor::~FileDescriptor()
{
    ::close(fd_);
}

void FileDescriptor::Fail() const
{
    // errno is read when Fail runs, so Fail must be called straight after the failing system call,
    // before anything else can change errno.
    throw std::system_error(errno, std::generic_category(), path_);
}

struct stat FileDescriptor::Stat() const
{
    struct stat status {};
    if (::fstat(fd_, &status) != 0)
        Fail();
    return status;
}

std::string FileDescriptor::ReadAt(std::size_t offset, std::size_t size) const
{
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        // pread may return fewer bytes than asked, so the loop asks again from the advanced offset
        // until size bytes have arrived or the file ends.
        const ssize_t got = ::pread(fd_, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail();
        // Zero means end of file, and the string is cut to what was read: asking for 100 bytes at
        // offset 950 of a 1000-byte file gives 50.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

std::string FileDescriptor::ReadFrom(std::size_t offset) const
{
    const auto size = static_cast<std::size_t>(Stat().st_size);
    // An offset at or past the current size asks for zero bytes instead of wrapping the unsigned
    // subtraction.
    std::string bytes = ReadAt(offset, size > offset ? size - offset : 0);
    // A file that grew meanwhile: the rest too.
    for (std::string more; !(more = ReadAt(offset + bytes.size(), 65536)).empty();)
        bytes += more;
    return bytes;
}

void FileDescriptor::WriteAt(std::size_t offset, const std::string& bytes) const
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            Fail();
        done += static_cast<std::size_t>(put);
    }
}

void FileDescriptor::Truncate(std::size_t size) const
{
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        Fail();
}

void FileDescriptor::Sync() const
{
    if (::fsync(fd_) != 0)
        Fail();
}

void FileDescriptor::SyncData() const
{
    if (::fdatasync(fd_) != 0)
        Fail();
}

void FileDescriptor::Lock() const
{
    while (::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR)
            Fail();
}

} // namespace kvnt
