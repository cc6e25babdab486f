#pragma once
#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace kvnt {

// An open file, closed when it goes. Every failure throws std::system_error naming the file.
class FileDescriptor {
public:
    FileDescriptor(const std::string& path, int flags);
    // Takes a descriptor just opened; -1 (errno set) fails with the path.
    FileDescriptor(int fd, std::string path);
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    struct stat Stat() const;
    // All bytes from `offset` to the end.
    std::string ReadFrom(std::size_t offset) const;
    // Up to `size` bytes at `offset` (fewer at the end of the file).
    std::string ReadAt(std::size_t offset, std::size_t size) const;
    void WriteAt(std::size_t offset, const std::string& bytes) const;
    void Truncate(std::size_t size) const;
    void Sync() const;      // data and metadata
    void SyncData() const;  // data, and the size when it changed
    // Waits for the only lock on the file (other programs' locks on it are advisory too).
    void Lock() const;

private:
    [[noreturn]] void Fail() const;

    int fd_;
    std::string path_;
};

} // namespace kvnt
