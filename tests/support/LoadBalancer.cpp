/*
 * Runs HAProxy as a child process in front of bureau processes. The constructor picks a free
 * loopback port, writes a configuration with one server line per bureau port into DIR, starts
 * HAProxy and polls until the port accepts connections. Stop sends SIGTERM and reaps the child,
 * and the destructor calls it. A failed step throws std::runtime_error, after stopping any process
 * already started.
 */
#include "LoadBalancer.h"

#include "foundation/ChildProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace kvnt::test {
namespace {

constexpr const char* Haproxy = "/usr/sbin/haproxy";

// Binds to port 0 to learn a free port, then lets it go for HAProxy to take.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is left zero by the value-initialization, so the kernel picks the port; getsockname
    // then writes the chosen port back into address.
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // The socket is closed before returning so that HAProxy can bind the same port.
    close(fd);
    if (!bound)
        throw std::runtime_error("no free port for the load balancer");
    return ntohs(address.sin_port);
}

// Used as the readiness probe: true once a TCP connect to the loopback port succeeds.
bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

} // namespace

LoadBalancer::LoadBalancer(const std::vector<int>& bureauPorts, const std::string& dir) : port_(FreePort())
{
    const std::string config = dir + "/haproxy.cfg";
    {
        std::ofstream out(config);
        out << "global\n  maxconn 2000\n"
               "defaults\n  mode http\n  timeout connect 5s\n  timeout client 60s\n  timeout server 60s\n"
               "frontend kvnt\n  bind 127.0.0.1:"
            << port_ << "\n  default_backend bureaus\n"
            << "backend bureaus\n  balance roundrobin\n";
        for (std::size_t i = 0; i < bureauPorts.size(); ++i)
            out << "  server bureau" << i << " 127.0.0.1:" << bureauPorts[i] << "\n";
        if (!out.flush())
            throw std::runtime_error("cannot write " + config);
    }
    pid_ = child::Start(Haproxy, {"-db", "-q", "-f", config});
    if (pid_ < 0)
        throw std::runtime_error(std::string("cannot start ") + Haproxy + " (scripts/deps.sh installs it)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The port is polled every 20 ms for up to 15 s.
    while (!Accepts(port_)) {
        if (child::Ended(pid_))
            pid_ = -1;
        if (pid_ < 0 || std::chrono::steady_clock::now() > deadline) {
            // The destructor does not run when a constructor throws, so the child is stopped here.
            Stop();
            throw std::runtime_error("HAProxy did not come up on port " + std::to_string(port_));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

LoadBalancer::~LoadBalancer()
{
    Stop();
}

void LoadBalancer::Stop()
{
    // Stop sets pid_ to -1, so a second call, such as the destructor's after an earlier stop, does
    // nothing.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    child::Wait(pid_);
    pid_ = -1;
}

} // namespace kvnt::test
