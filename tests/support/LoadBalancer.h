#pragma once
#include <string>
#include <vector>

namespace kvnt::test {

// HAProxy on a free loopback port, passing requests round robin to bureau processes on
// loopback; stopped when destroyed. Its configuration is written into DIR.
class LoadBalancer {
public:
    // Throws std::runtime_error when HAProxy does not come up.
    LoadBalancer(const std::vector<int>& bureauPorts, const std::string& dir);
    ~LoadBalancer();
    LoadBalancer(const LoadBalancer&) = delete;
    LoadBalancer& operator=(const LoadBalancer&) = delete;

    int Port() const { return port_; }

private:
    void Stop();
    int pid_ = -1;
    int port_ = 0;
};

} // namespace kvnt::test
