#pragma once
#include <string>

namespace kvnt {

// Whether the machine has a network connection: an interface other than loopback that is
// up, running and has an address. The last answer is kept as "1" or "0" for the hall.
class NetworkProbe {
public:
    bool Check();
    const std::string& State() const { return state_; }

private:
    std::string state_;
};

} // namespace kvnt
