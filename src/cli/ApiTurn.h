#pragma once
#include "cli/IssuingLock.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kvnt::cli {

// Requests of the local API take turns: the session (its database connection, its login, its
// stock) serves one at a time, and a request that changes something on the bureau also holds
// the program folder's issuing lock, which a batch holds for its run. A request waits a bounded
// time for its turn and is then answered busy.
class ApiTurn {
public:
    ApiTurn(std::string programDir, std::chrono::milliseconds wait);

    // Held while it lives; the folder's lock is given up first.
    struct Held {
        std::unique_lock<std::timed_mutex> session;
        std::unique_ptr<IssuingLock> folder;
    };

    // The turn, with the folder's issuing lock when `issuing`; none when the wait ran out.
    std::optional<Held> Take(bool issuing);

private:
    std::string programDir_;
    std::chrono::milliseconds wait_;
    std::timed_mutex session_;
};

} // namespace kvnt::cli
