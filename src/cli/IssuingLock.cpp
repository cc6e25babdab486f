#include "cli/IssuingLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

namespace kvnt::cli {

IssuingLock::IssuingLock(const std::string& programDir)
    : fd_(::open((programDir + ".kvnt-batch.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
{
}

IssuingLock::~IssuingLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool IssuingLock::TryTake()
{
    return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

bool IssuingLock::Take(std::chrono::steady_clock::time_point deadline)
{
    // flock has no time-out of its own; a blocked flock could not be given up in time.
    while (!TryTake()) {
        if (fd_ < 0 || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace kvnt::cli
