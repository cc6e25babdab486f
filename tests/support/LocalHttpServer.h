#pragma once
#include <httplib.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace kvnt::test {

// A small HTTP peer on a free loopback port, serving while the object lives.
class LocalHttpServer {
public:
    LocalHttpServer()
    {
        // One request per connection, so that stopping never waits for an idle keep-alive.
        server.set_keep_alive_max_count(1);
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("no free loopback port");
    }
    ~LocalHttpServer() { Stop(); }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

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
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    httplib::Server server;

private:
    int port_ = 0;
    std::thread thread_;
};

} // namespace kvnt::test
