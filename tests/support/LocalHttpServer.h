#pragma once
#include <httplib.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace kvnt::test {

// A small HTTP peer on a free loopback port, serving while the object lives; the arguments are
// the server's (an SSLServer's certificate and key files).
template <typename Server> class BasicLocalHttpServer {
public:
    template <typename... Args> explicit BasicLocalHttpServer(Args&&... args) : server(std::forward<Args>(args)...)
    {
        // One request per connection, so that stopping never waits for an idle keep-alive.
        server.set_keep_alive_max_count(1);
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("no free loopback port");
    }
    ~BasicLocalHttpServer() { Stop(); }
    BasicLocalHttpServer(const BasicLocalHttpServer&) = delete;
    BasicLocalHttpServer& operator=(const BasicLocalHttpServer&) = delete;

    // Routes are added to `server` before Start.
    void Start()
    {
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::yield();
    }
    void Stop()
    {
        server.stop();
        if (thread_.joinable())
            thread_.join();
    }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const
    {
        const char* scheme = std::is_same_v<Server, httplib::Server> ? "http://" : "https://";
        return scheme + std::string("127.0.0.1:") + std::to_string(port_) + path;
    }

    Server server;

private:
    int port_ = 0;
    std::thread thread_;
};

using LocalHttpServer = BasicLocalHttpServer<httplib::Server>;
using LocalHttpsServer = BasicLocalHttpServer<httplib::SSLServer>;

} // namespace kvnt::test
