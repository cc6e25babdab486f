/*
 * Take waits for the session mutex and then, for an issuing request, for the folder's lock, both
 * against one deadline.
 */
#include "cli/ApiTurn.h"

namespace kvnt::cli {

ApiTurn::ApiTurn(std::string programDir, std::chrono::milliseconds wait)
    : programDir_(std::move(programDir)), wait_(wait)
{
}

std::optional<ApiTurn::Held> ApiTurn::Take(bool issuing)
{
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    std::unique_lock<std::timed_mutex> session(session_, deadline);
    if (!session.owns_lock())
        return std::nullopt;
    Held held{std::move(session), nullptr};
    if (issuing) {
        held.folder = std::make_unique<IssuingLock>(programDir_);
        // When the folder lock is not got in time, the session lock already moved into `held` is
        // released as it goes.
        if (!held.folder->Take(deadline))
            return std::nullopt;
    }
    return held;
}

} // namespace kvnt::cli
