#pragma once
#include <optional>
#include <string>

namespace kvnt {

// The hall's network check: tells the user once that the connection no longer suits the
// mode (online without a network, offline with one); after that the check stops.
class NetworkWatch {
public:
    explicit NetworkWatch(std::string mode) : mode_(std::move(mode)) {}

    // The warning for this probe result, or none.
    std::optional<std::string> Check(bool connected);

private:
    std::string mode_;
    std::string reported_;  // "1"/"0": the state already told, "" none yet
};

} // namespace kvnt
