#pragma once
#include "foundation/LoginContext.h"

#include <optional>
#include <string>

namespace kvnt {

// The hall's network check: tells the user once that the connection no longer suits the
// mode (online without a network, offline with one); after that the check stops.
class NetworkWatch {
public:
    explicit NetworkWatch(WorkMode mode) : mode_(mode) {}

    // The warning for this probe result, or none.
    std::optional<std::string> Check(bool connected);

private:
    WorkMode mode_;
    std::optional<bool> reported_;  // the connection state already told
};

} // namespace kvnt
