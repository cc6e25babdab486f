#pragma once
#include <chrono>
#include <string>

namespace kvnt::cli {

// Issuing in one program folder, one at a time: a batch holds it for its whole run, the local
// API for each request that changes something on the bureau. Two runs on one batch file would
// both take its open invoices, and two requests on one idempotency key would both issue. An
// advisory lock on a file of the folder: it ends with the process that held it, however that ends.
class IssuingLock {
public:
    explicit IssuingLock(const std::string& programDir);
    ~IssuingLock();
    IssuingLock(const IssuingLock&) = delete;
    IssuingLock& operator=(const IssuingLock&) = delete;

    // Taken now, or not at all.
    bool TryTake();
    // Taken before the deadline, or not at all.
    bool Take(std::chrono::steady_clock::time_point deadline);

private:
    int fd_;
};

} // namespace kvnt::cli
