#pragma once
#include <cstdint>

namespace kvnt {

// Shows how far a download of the download client has come (a window, or nothing).
class DownloadProgress {
public:
    virtual ~DownloadProgress() = default;
    virtual void Begin() = 0;
    // Bytes expected (0 while unknown) and received so far.
    virtual void Advance(std::int64_t expected, std::int64_t received) = 0;
    // The download has ended, whichever way.
    virtual void End() = 0;
};

} // namespace kvnt
